// The run reports of a profile: the list of report pages and serving one page (with the script
// that opens job links in the profile's browser and re-applies from the "Needs you" table) or
// its CSV file.
#include "ui/reports.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "base/files.h"
#include "base/text.h"
#include "ui_report_js.h"

namespace quorvel::ui {

namespace {

constexpr size_t kListed = 60;
// A run's report is some hundred KB: a file far larger is no report of ours.
constexpr size_t kMaxReport = 64u << 20;

// The report script (js/report.js) goes in before the page's closing body tag.
constexpr std::string_view kScriptOpen = "<script>\n";
constexpr std::string_view kScriptClose = "</script>\n";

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

// The report script as it goes into a page.
const std::string& scriptElement() {
  static const std::string text =
      std::string(kScriptOpen) + std::string(js::kReport) + std::string(kScriptClose);
  return text;
}

// Where the report script goes in a page of `size` bytes: before its last "</body>" in any case,
// else at its end. The page is searched from its end in blocks, never read whole; nullopt when
// it cannot be read.
std::optional<uint64_t> scriptPlace(int fd, uint64_t size) {
  constexpr std::string_view kClose = "</body>";
  constexpr uint64_t kBlock = 64u << 10;
  std::string block;
  for (uint64_t end = size; end > 0;) {
    const uint64_t from = end > kBlock ? end - kBlock : 0;
    // Each block reaches into the one after it by one tag less a byte, so a tag across the edge is found.
    block.resize(static_cast<size_t>(std::min<uint64_t>(size, end + kClose.size() - 1) - from));
    for (size_t got = 0; got < block.size();) {
      const ssize_t n = ::pread(fd, block.data() + got, block.size() - got, static_cast<off_t>(from + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      got += static_cast<size_t>(n);
    }
    if (size_t at = ToLowerASCII(block).rfind(kClose); at != std::string::npos) return from + at;
    end = from;
  }
  return size;
}

}  // namespace

void listReports(const Request& req, HttpReply& res) {
  auto p = load(req, res);
  if (!p) return;
  // A reports folder that is a link (or no folder) is neither listed nor served.
  auto folder = p->Folder("reports");
  if (!folder) return fail(res, 500, folder.error().message());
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

void serveReport(const Request& req, HttpReply& res) {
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
  auto folder = p->Folder("reports");
  if (!folder) return fail(res, 500, folder.error().message());
  const std::string path = JoinPath(*folder, file);
  // Both kinds go out from the file itself, in pieces as the peer reads them: a slow reader of
  // a large report holds a socket buffer, not the page.
  auto fd = OpenRegularFile(path, kMaxReport);
  struct stat st;
  const bool opened = fd && ::fstat(*fd, &st) == 0;
  if (fd && !opened) ::close(*fd);
  const uint64_t size = opened ? static_cast<uint64_t>(st.st_size) : 0;
  if (html) {
    const auto place = opened ? scriptPlace(*fd, size) : std::nullopt;
    if (!place) {
      if (opened) ::close(*fd);
      return fail(res, 404, "report not found");
    }
    res.status = 200;
    res.headers.set("Content-Type", "text/html; charset=utf-8");
    res.file = std::make_shared<FileBody>(*fd, 0, size, *place, scriptElement());
    return;
  }
  if (!opened) {
    res.headers.set("X-Content-Type-Options", "nosniff");
    return writeText(res, 404, "404 page not found");
  }
  res.headers.set("Content-Type", "text/csv; charset=utf-8");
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
