// The autorun endpoint (a run forwarded to the open window) and the opening of outside
// addresses in the user's browser. Never included outside src/ui.
#pragma once

#include "ui/routing.h"

namespace quorvel::ui {

struct Core;

void autorun(Core& c, const Request&, Response&);
void openExternal(const Request&, Response&);

}  // namespace quorvel::ui
