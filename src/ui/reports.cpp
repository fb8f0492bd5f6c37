// The run reports of a profile: the list of report pages and serving one page (with the script
// that opens job links in the profile's browser and re-applies from the "Needs you" table) or
// its CSV file.
#include "ui/reports.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "base/files.h"
#include "base/text.h"
#include "ui_report_js.h"

namespace quorvel::ui {

namespace {

constexpr size_t kListed = 60;
// A run's report is some hundred KB; the cap only keeps a stray file from filling memory.
constexpr size_t kMaxReport = 64u << 20;

// The report script (js/report.js) goes in before the page's closing body tag.
constexpr std::string_view kScriptOpen = "<script>\n";
constexpr std::string_view kScriptClose = "</script>\n";

// The profile's reports folder (made when missing), when it is a real folder: a symbolic link there (or
// anything but a folder) is neither listed nor served, and answered 500 naming it.
std::optional<std::string> reportsFolder(const config::Profile& p, Response& res) {
  const std::string dir = p.ReportsDir();
  if (Error e = RealDir(dir); e && !e.is(ErrNoEntry())) {
    fail(res, 500, "the reports folder " + dir + " of profile " + p.name + " is not a folder (a link?)");
    return std::nullopt;
  }
  return dir;
}

// One byte range of a file of `size` bytes, as browsers ask for a part of a report.
struct Range {
  bool satisfiable = true;  // false: it starts at or past the end (416)
  uint64_t from = 0, length = 0;
};

// "bytes=a-b", "bytes=a-" and "bytes=-n" (the last n bytes); nullopt for no Range or any other
// form (several ranges, another unit), which gets the whole file.
std::optional<Range> byteRange(std::string_view spec, uint64_t size) {
  if (!StartsWith(spec, "bytes=") || spec.find(',') != std::string_view::npos) return std::nullopt;
  spec.remove_prefix(6);
  const size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view s) -> std::optional<uint64_t> {
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string_view::npos)
      return std::nullopt;
    uint64_t v = 0;
    for (char c : s) v = v * 10 + static_cast<uint64_t>(c - '0');
    return v;
  };
  const auto first = number(spec.substr(0, dash));
  const auto last = number(spec.substr(dash + 1));
  uint64_t from, to;
  if (first) {
    if (dash + 1 < spec.size() && !last) return std::nullopt;
    if (last && *last < *first) return std::nullopt;
    from = *first;
    to = last ? std::min(*last, size - 1) : size - 1;
  } else {
    if (!last || dash != 0) return std::nullopt;
    from = *last == 0 ? size : size - std::min(*last, size);
    to = size - 1;
  }
  if (size == 0 || from >= size) return Range{false, 0, 0};
  return Range{true, from, to - from + 1};
}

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
  auto folder = reportsFolder(*p, res);
  if (!folder) return;
  const std::string& dir = *folder;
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
  const bool html = EndsWith(file, ".html");
  if (!html && !EndsWith(file, ".csv")) return fail(res, 400, "bad file");
  auto folder = reportsFolder(*p, res);
  if (!folder) return;
  const std::string path = JoinPath(*folder, file);
  if (html) {
    auto page = ReadFile(path, kMaxReport);
    if (!page) return fail(res, 404, "report not found");
    res.status = 200;
    res.setContent(withReportScript(*page), "text/html; charset=utf-8");
    return;
  }
  // The CSV file goes out from the file itself, in pieces as the peer reads them.
  auto fd = OpenRegularFile(path, kMaxReport);
  struct stat st;
  const bool opened = fd && ::fstat(*fd, &st) == 0;
  if (fd && !opened) ::close(*fd);
  if (!opened) {
    res.headers.set("X-Content-Type-Options", "nosniff");
    return writeText(res, 404, "404 page not found");
  }
  res.headers.set("Content-Type", "text/csv; charset=utf-8");
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const auto range = byteRange(req.header("Range"), size);
  if (range && !range->satisfiable) {
    ::close(*fd);
    res.status = 416;
    res.headers.set("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  res.status = range ? 206 : 200;
  if (range)
    res.headers.set("Content-Range", "bytes " + std::to_string(range->from) + "-" +
                                         std::to_string(range->from + range->length - 1) + "/" +
                                         std::to_string(size));
  res.file = std::make_shared<FileBody>(*fd, range ? range->from : 0, range ? range->length : size);
}

}  // namespace quorvel::ui
