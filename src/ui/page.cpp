// The page document, embedded at build time from src/ui/page/.
#include "ui/page.h"

#include "ui_page.h"

namespace quorvel::ui {
std::string_view pageDocument() { return embedded::kPage; }
}  // namespace quorvel::ui
