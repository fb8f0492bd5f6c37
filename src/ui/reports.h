// The run reports' endpoints. Never included outside src/ui.
#pragma once

#include <string>
#include <string_view>

#include "ui/routing.h"

namespace quorvel::ui {

void listReports(const Request&, Response&);
void serveReport(const Request&, Response&);

// The report page with the report script before its last closing body tag (any case), or at
// its end when it has none.
std::string withReportScript(std::string_view html);

}  // namespace quorvel::ui
