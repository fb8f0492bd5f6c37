// The run reports of a profile: the list of report pages and serving one page (with the script
// that opens job links in the profile's browser and re-applies from the "Needs you" table) or
// its CSV file.
#include <algorithm>
#include <filesystem>

#include "base/files.h"
#include "base/text.h"
#include "ui/endpoints.h"
#include "ui_report_js.h"

namespace quorvel::ui {

namespace {

constexpr size_t kListed = 60;
// A run's report is some hundred KB; the cap only keeps a stray file from filling memory.
constexpr size_t kMaxReport = 64u << 20;

// The report script (js/report.js) goes in before the page's closing body tag.
constexpr std::string_view kScriptOpen = "<script>\n";
constexpr std::string_view kScriptClose = "</script>\n";

}  // namespace

std::string withReportScript(std::string_view html) {
  const std::string lower = ToLowerASCII(html);
  size_t at = lower.rfind("</body>");
  std::string out;
  const size_t cut = at == std::string::npos ? html.size() : at;
  out.reserve(html.size() + kScriptOpen.size() + js::kReport.size() + kScriptClose.size());
  out.append(html.substr(0, cut)).append(kScriptOpen).append(js::kReport).append(kScriptClose);
  out.append(html.substr(cut));
  return out;
}

void listReports(const Request& req, Response& res) {
  auto p = load(req, res);
  if (!p) return;
  const std::string dir = p->ReportsDir();
  (void)MakeDirs(dir);
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Regular files only, as serveReport serves them: a symbolic link is never followed.
    std::error_code sec;
    if (EndsWith(name, ".html") && it->symlink_status(sec).type() == std::filesystem::file_type::regular)
      names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(), std::greater<>());
  if (names.size() > kListed) names.resize(kListed);
  OrderedJson out = OrderedJson::array();
  for (const auto& n : names) {
    OrderedJson o = OrderedJson::object();
    o["file"] = n;
    o["test"] = Contains(n, "_test");
    out.push_back(std::move(o));
  }
  writeJson(res, out);
}

void serveReport(const Request& req, Response& res) {
  auto p = load(req, res);
  if (!p) return;
  // The router decoded the segment, so an encoded "/" is cut here too.
  std::string file = req.var("file");
  // A NUL or any other control byte names no report: the file would be opened by the name up to
  // its first NUL, not the one whose ending is checked below.
  if (HasControl(file)) return fail(res, 400, "bad file");
  if (size_t slash = file.find_last_of("/\\"); slash != std::string::npos) file = file.substr(slash + 1);
  const std::string path = JoinPath(p->ReportsDir(), file);
  if (EndsWith(file, ".html")) {
    auto html = ReadFile(path, kMaxReport);
    if (!html) return fail(res, 404, "report not found");
    res.status = 200;
    res.setContent(withReportScript(*html), "text/html; charset=utf-8");
    return;
  }
  if (EndsWith(file, ".csv")) {
    auto csv = ReadFile(path, kMaxReport);
    if (!csv) {
      res.headers.set("X-Content-Type-Options", "nosniff");
      return writeText(res, 404, "404 page not found");
    }
    // The status stays unset so the HTTP library answers a Range request with its part (206).
    res.setContent(std::move(*csv), "text/csv; charset=utf-8");
    return;
  }
  fail(res, 400, "bad file");
}

}  // namespace quorvel::ui
