// The portal connection tasks' endpoints. Never included outside src/ui.
#pragma once

#include "ui/routing.h"

namespace quorvel::ui {

struct Core;

void startLogin(Core& c, const Request&, HttpReply&);
void startLinkedInLogin(Core& c, const Request&, HttpReply&);
void startImport(Core& c, const Request&, HttpReply&);
void startPush(Core& c, const Request&, HttpReply&);
void connectFrom(Core& c, const Request&, HttpReply&);
void findLinks(Core& c, const Request&, HttpReply&);

}  // namespace quorvel::ui
