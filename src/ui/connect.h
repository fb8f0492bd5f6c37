// The portal connection tasks' endpoints. Never included outside src/ui.
#pragma once

#include "ui/routing.h"

namespace quorvel::ui {

struct Core;

void startLogin(Core& c, const Request&, Response&);
void startLinkedInLogin(Core& c, const Request&, Response&);
void startImport(Core& c, const Request&, Response&);
void startPush(Core& c, const Request&, Response&);
void connectFrom(Core& c, const Request&, Response&);
void findLinks(Core& c, const Request&, Response&);

}  // namespace quorvel::ui
