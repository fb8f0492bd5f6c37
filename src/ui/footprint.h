// The footprint and keyword endpoints. Never included outside src/ui.
#pragma once

#include "ui/routing.h"

namespace quorvel::ui {

void footprint(const Request&, HttpReply&);
void keywordSeen(const Request&, HttpReply&);

}  // namespace quorvel::ui
