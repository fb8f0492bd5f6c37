// The run reports' endpoints. Never included outside src/ui.
#pragma once

#include "ui/routing.h"

namespace quorvel::ui {

void listReports(const Request&, HttpReply&);
void serveReport(const Request&, HttpReply&);

}  // namespace quorvel::ui
