// The page document. Never included outside src/ui.
#pragma once

#include <string_view>

namespace quorvel::ui {

// The embedded page.
std::string_view pageDocument();

}  // namespace quorvel::ui
