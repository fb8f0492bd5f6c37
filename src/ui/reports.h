// The run reports' endpoints. Never included outside src/ui.
#pragma once

#include "ui/routing.h"

namespace quorvel::ui {

void listReports(const Request&, Response&);
void serveReport(const Request&, Response&);

}  // namespace quorvel::ui
