// The page document, embedded at build time from src/ui/page/.
#include <cstddef>
#include <string_view>

namespace quorvel::embedded {
extern const char kPage[];
extern const std::size_t kPage_size;
}  // namespace quorvel::embedded

namespace quorvel::ui {
std::string_view pageDocument() { return {embedded::kPage, embedded::kPage_size}; }
}  // namespace quorvel::ui
