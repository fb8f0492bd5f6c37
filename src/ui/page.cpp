// The page document, embedded at build time from src/ui/page/.
#include <string_view>

namespace quorvel::embedded {
extern const char kPage[];
}  // namespace quorvel::embedded

namespace quorvel::ui {
std::string_view pageDocument() { return embedded::kPage; }
}  // namespace quorvel::ui
