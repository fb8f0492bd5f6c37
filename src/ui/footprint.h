// The footprint and keyword endpoints. Never included outside src/ui.
#pragma once

#include "ui/routing.h"

namespace quorvel::ui {

void footprint(const Request&, Response&);
void keywordSeen(const Request&, Response&);

}  // namespace quorvel::ui
