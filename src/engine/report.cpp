/*
 * Collects the job outcomes of a run and renders them as an HTML page and a CSV file. Add and Move
 * fill rows; HTML and CSV both walk them in the sequence order() computes and take each row's text
 * from formatted(), which caches it in the row, so writing again after each result formats only
 * what changed. ReportStatuses drives the sort order, the count chips and the sections alike.
 * Write settles on a file name at its first call and keeps it in fileBase_, so later calls replace
 * the same two files.
 */
#include "engine/report.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "base/files.h"
#include "base/text.h"
#include "config/profile.h"
#include "textutil/textutil.h"

namespace quorvel::engine {

namespace {

// A temporary file unchanged this long is no write in flight, even where the folder's locks do
// not hold (a network file system).
constexpr std::chrono::minutes kStaleTemp{10};

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // …
constexpr std::string_view kMiddleDot = " \xC2\xB7 ";   // ·

// HTML() puts this text into the style element unescaped, so it must not contain a closing style
// tag. The dark scheme only redefines the colour variables; a colour written directly in a rule
// stays the same in both.
const char* kStyle =
    R"css(:root{--bg:#fafaf9;--fg:#1c1917;--muted:#78716c;--line:#e7e5e4;--chip:#f0efed;--link:#1d4ed8;--accent:#0f766e}
@media (prefers-color-scheme:dark){:root{--bg:#1c1917;--fg:#f5f5f4;--muted:#a8a29e;--line:#44403c;--chip:#292524;--link:#93c5fd;--accent:#5eead4}}
body{background:var(--bg);color:var(--fg);font:14px/1.45 "Segoe UI",system-ui,sans-serif;max-width:1200px;margin:0 auto;padding:24px 16px}
a{color:var(--link)}
h1{font-size:20px}
h2{font-size:15px;margin:28px 0 8px}
small,.muted{color:var(--muted);font-weight:normal}
.chip{display:inline-block;background:var(--chip);border-radius:999px;padding:3px 10px;margin:0 6px 6px 0}
.scroll{overflow-x:auto}
table{width:100%;border-collapse:collapse}
th,td{text-align:left;vertical-align:top;padding:6px 8px;border-bottom:1px solid var(--line)}
th{color:var(--muted);font-weight:600;font-size:12px}
.num{text-align:right;font-variant-numeric:tabular-nums}
.gap{border-left:3px solid var(--accent);background:var(--chip);padding:8px 12px;border-radius:6px}
.manual{display:inline-block;font-size:11px;font-weight:600;color:#b45309;background:#fef3c7;border-radius:999px;padding:1px 8px;margin-top:4px}
.site{font-size:12px;word-break:break-all}
)css";

// HTML text of s; invalid UTF-8 is replaced so the page stays one valid UTF-8 document.
void escapeTo(std::string& out, std::string_view s) {
  // Declared outside the if because s may point into it until the last line.
  std::string repaired;
  if (!ValidUTF8(s)) {
    repaired = RepairUTF8(s);
    s = repaired;
  }
  out += textutil::EscapeHTML(s);
}

std::string esc(std::string_view s) {
  std::string out;
  escapeTo(out, s);
  return out;
}

// Only web addresses become links; anything else (javascript:, data:, file:) stays text.
bool webAddress(std::string_view u) {
  std::string lower = ToLowerASCII(TrimASCII(u).substr(0, 8));
  return StartsWith(lower, "http://") || StartsWith(lower, "https://");
}

// textHTML goes in as it is, so callers must pass text that is already escaped; only the address
// is escaped here. An address that is not a web address gives back the bare text, without cls.
std::string link(std::string_view href, std::string_view textHTML, std::string_view cls = {}) {
  if (!webAddress(href)) return std::string(textHTML);
  std::string out = "<a";
  if (!cls.empty()) out += fmt::format(" class=\"{}\"", cls);
  out += " href=\"";
  escapeTo(out, TrimASCII(href));
  out += "\" target=\"_blank\" rel=\"noopener noreferrer\">";
  out += textHTML;
  out += "</a>";
  return out;
}

std::string scoreText(double v) { return fmt::format("{:.0f}", v); }

// A rating of 0 or below leaves the cell empty, whereas applicantsText shows 0 and leaves only
// negative counts empty.
std::string ratingText(double v) { return v > 0 ? fmt::format("{:.1f}", v) : std::string(); }

std::string applicantsText(int n) { return n >= 0 ? std::to_string(n) : std::string(); }

// Used for the HTML table only; the CSV record joins the full list. The limit counts bytes, so
// names in other scripts are cut after fewer letters.
std::string locationsCell(const Job& j) {
  std::string s = Join(j.locations, ", ");
  if (s.size() > 60) s = CutBytes(s, 60) + std::string(kEllipsis);
  return s;
}

// True when a CSV field must be quoted: a comma, quote or line break, or leading white space.
bool needsQuotes(std::string_view f) {
  // An empty field is written as nothing between its commas.
  if (f.empty()) return false;
  if (f == "\\.") return true;
  if (f.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  unsigned char c = static_cast<unsigned char>(f[0]);
  if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') return true;
  // Unicode white space at the start: U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
  // U+2029, U+202F, U+205F, U+3000.
  auto at = [&](size_t i) { return i < f.size() ? static_cast<unsigned char>(f[i]) : 0; };
  // Compares raw UTF-8 bytes; past the end of the field `at` gives 0, which none of these tests
  // accept, so a field that ends inside a character is simply not matched.
  if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return true;
  if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return true;
  if (c == 0xE2 && at(1) == 0x80 &&
      ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF))
    return true;
  if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return true;
  if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return true;
  return false;
}

// Appends one record ended by a line feed. A quote inside a quoted field is doubled: a"b becomes
// "a""b". Other fields are copied unchanged.
void csvRecord(std::string& out, const std::vector<std::string>& fields) {
  bool firstField = true;
  for (const auto& f : fields) {
    if (!firstField) out += ',';
    firstField = false;
    if (!needsQuotes(f)) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += '\n';
}

int statusPos(std::string_view status) {
  const auto& st = ReportStatuses();
  for (size_t i = 0; i < st.size(); ++i)
    if (st[i].first == status) return static_cast<int>(i);
  return 0;  // unknown statuses sort with "applied"
}

}  // namespace

// The first string is matched exactly against Row::status and the second is only shown. A new
// status needs an entry here to get a chip and a section in HTML(), and its place in the list
// decides where its rows sort.
const std::vector<std::pair<std::string, std::string>>& ReportStatuses() {
  static const std::vector<std::pair<std::string, std::string>> kStatuses = {
      {"applied", "Applied"},
      {"would_apply", "Would apply (test run)"},
      {"unconfirmed", "Probably applied - check Naukri > My applies"},
      {"needs_manual", "Needs you"},
      {"failed", "Failed (will retry)"},
      {"below_cutoff", "Below score cutoff"},
      {"deferred", "Held back - too many at that company (a later run will try again)"},
      {"skipped", "Skipped"},
  };
  return kStatuses;
}

// A negative bound means missing, while 0 is a real one: 0 and 2 give "0-2".
std::string expLabel(const Job& job) {
  if (job.expMin < 0 && job.expMax < 0) return {};
  std::string lo = job.expMin >= 0 ? std::to_string(job.expMin) : "?";
  std::string hi = job.expMax >= 0 ? std::to_string(job.expMax) : "+";
  return lo + "-" + hi;
}

std::string posted(const Job& job) {
  if (job.postedHours < 0) return {};
  if (job.postedHours < 24) return fmt::format("{:.0f}h", job.postedHours);
  // Days are cut, not rounded: 47 hours give "1d".
  return std::to_string(static_cast<long long>(job.postedHours / 24)) + "d";
}

std::string siteLabel(std::string_view address) {
  // scheme "://" authority, or "//" authority (scheme-relative): the authority without user
  // info is the host.
  size_t hostAt = std::string_view::npos;
  // Tested first, since a scheme-relative address may still contain "://" further on, in its path
  // or query.
  if (StartsWith(address, "//")) {
    hostAt = 2;
  } else if (size_t sep = address.find("://"); sep != std::string_view::npos && sep > 0) {
    bool schemeOK = true;
    for (size_t i = 0; schemeOK && i < sep; ++i) {
      char c = address[i];
      bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      // A scheme starts with a letter; digits, plus, minus and dot are accepted from the second
      // character on. This keeps a sentence that merely contains "://" from being read as an
      // address.
      if (!(alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))))
        schemeOK = false;
    }
    if (schemeOK) hostAt = sep + 3;
  }
  std::string_view host;
  if (hostAt != std::string_view::npos) {
    std::string_view rest = address.substr(hostAt);
    // Without a slash, question mark or hash the search gives npos, and substr then takes all the
    // rest. A port stays part of the label.
    host = rest.substr(0, rest.find_first_of("/?#"));
    // Searches from the end, so user info that itself contains an @ is dropped whole.
    if (size_t at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
    for (char c : host) {
      // A host with one of these characters is given up, and the address itself becomes the label.
      // The cast matters where char is signed: bytes of non-ASCII letters would otherwise be
      // negative and count as control characters.
      if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
          c == '`' || c == '{' || c == '|' || c == '}') {
        host = {};
        break;
      }
    }
  }
  if (!host.empty()) {
    if (StartsWith(host, "www.")) host.remove_prefix(4);
    return std::string(host);
  }
  if (address.size() > 50) return CutBytes(address, 50) + std::string(kEllipsis);
  return std::string(address);
}

void Report::Add(std::string_view status, JobPtr job, std::string_view reason) {
  rows.emplace_back(std::string(status), std::move(job), std::string(reason));
}

// Compares pointers, not job ids, so the caller must pass the same Job object it added; another
// object for the same posting gets a row of its own. Only the first matching row changes.
void Report::Move(const JobPtr& job, std::string_view status, std::string_view reason) {
  for (auto& r : rows) {
    if (r.job == job) {
      r.status = std::string(status);
      r.reason = std::string(reason);
      return;
    }
  }
  Add(status, job, reason);
}

std::map<std::string, int> Report::Summary() const {
  std::map<std::string, int> out;
  for (const auto& r : rows) ++out[r.status];
  return out;
}

std::string Report::BaseName() const { return nameAt(false); }

// Uses local time. The seconds directly follow the minutes, before the suffixes:
// 2026-03-05_093015_linkedin_test.
std::string Report::nameAt(bool seconds) const {
  LocalTime t = ToLocal(started);
  std::string name = fmt::format("{:04}-{:02}-{:02}_{:02}{:02}", t.year, t.month, t.day, t.hour, t.minute);
  if (seconds) name += fmt::format("{:02}", t.second);
  if (portal == "linkedin") name += "_linkedin";
  if (dryRun) name += "_test";
  return name;
}

// Sorts indexes instead of rows, which spares copying their cached text. Status positions are
// looked up once per row beforehand, not in each comparison. A row without a job sorts with score
// 0.
std::vector<size_t> Report::order() const {
  std::vector<size_t> idx(rows.size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  std::vector<int> pos(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) pos[i] = statusPos(rows[i].status);
  auto score = [&](size_t i) { return rows[i].job ? rows[i].job->score : 0.0; };
  std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
    if (pos[a] != pos[b]) return pos[a] < pos[b];
    return score(a) > score(b);
  });
  return idx;
}

std::vector<Row> Report::sorted() const {
  std::vector<Row> out;
  out.reserve(rows.size());
  for (size_t i : order()) out.push_back(rows[i]);
  return out;
}

// Formats a row's table line and CSV record once; a Move (new status or reason) or a new
// job makes them again. This keeps the rewrite after each result linear in the rows.
const Row& Report::formatted(const Row& r) const {
  // The zero bytes keep the parts apart, so that status "ab" with reason "c" differs from "a" with
  // "bc". Of the job only the address is in the key, so a changed job field does not renew the
  // text.
  std::string key = r.status;
  key += '\0';
  key += r.reason;
  key += '\0';
  key += std::to_string(reinterpret_cast<uintptr_t>(r.job.get()));
  // Formatted HTML is never empty, so an empty html_ means the row has not been formatted yet.
  if (!r.html_.empty() && r.cachedFor_ == key) return r;
  static const Job kNoJob;
  const Job& j = r.job ? *r.job : kNoJob;

  std::string h = "<tr><td class=\"num\">" + scoreText(j.score) + "</td><td>";
  h += link(j.url, esc(j.title));
  if (!j.companyURL.empty()) {
    h += "<br><span class=\"manual\">Company site - apply manually</span> ";
    std::string label = esc(siteLabel(j.companyURL)) + " \xE2\x86\x97";  // ↗
    if (webAddress(j.companyURL)) {
      h += link(j.companyURL, label, "site");
    } else {
      // link would return the bare label here and lose the "site" class, so the span is written
      // out.
      h += "<span class=\"site\">" + label + "</span>";
    }
  }
  h += "</td><td>" + esc(j.company) + "</td><td>" + esc(locationsCell(j)) + "</td><td>" + esc(expLabel(j)) +
       "</td><td class=\"num\">" + esc(posted(j)) + "</td><td class=\"num\">" + applicantsText(j.applicants) +
       "</td><td class=\"num\">" + ratingText(j.companyRating) + "</td><td>" + esc(j.breakdown.stackGroup) +
       "</td><td>" + esc(r.reason) + "</td></tr>\n";

  std::string c;
  // The fields must stay in the order of the header record in CSV(). They are the plain values,
  // without HTML escaping.
  csvRecord(c, {r.status, scoreText(j.score), j.title, j.company, Join(j.locations, ", "), expLabel(j),
                posted(j), applicantsText(j.applicants), ratingText(j.companyRating), j.breakdown.stackGroup,
                r.reason, j.url, j.companyURL});
  // Writes mutable members from a const method, so HTML() and CSV() on the same report must not
  // run at the same time in two threads.
  r.html_ = std::move(h);
  r.csv_ = std::move(c);
  r.cachedFor_ = std::move(key);
  return r;
}

std::string Report::HTML() const {
  const LocalTime t = ToLocal(started);
  const auto& statuses = ReportStatuses();
  const auto idx = order();
  std::map<std::string, int> counts = Summary();

  std::string h;
  // Only an estimate to save reallocations; a longer page still grows as needed.
  h.reserve(4096 + rows.size() * 600);
  h += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
  h += "<title>Job Report " + esc(HumanDate(started)) + "</title>\n<style>\n";
  h += kStyle;
  h += "</style></head><body>\n";

  h += "<h1>";
  // Any portal other than "linkedin" gets the Naukri heading.
  h += portal == "linkedin" ? "LinkedIn" : "Naukri";
  h += " applications" + std::string(kMiddleDot) + esc(profile) + "</h1>\n";
  h += fmt::format("<div class=\"muted\">{} {:02} {} {:04}, {:02}:{:02}{}{}</div>\n",
                   WeekdayAbbrev(t.weekday), t.day, MonthAbbrev(t.month), t.year, t.hour, t.minute,
                   kMiddleDot, dryRun ? "TEST RUN (nothing applied)" : "LIVE");

  h += "<div>";
  if (inProgress) {
    LocalTime n = ToLocal(Now());
    h += fmt::format(
        "<div class=\"gap\" style=\"margin-bottom:12px\"><b>Run in progress</b> - this report is saved after "
        "each "
        "application (last update {:02}:{:02}). Reopen it for the latest.</div>",
        n.hour, n.minute);
  }
  for (const auto& [status, label] : statuses) {
    auto it = counts.find(status);
    // Each listed status gets a chip, with 0 when it did not occur; the sections further down
    // leave such statuses out.
    h += "<span class=\"chip\">" + esc(label) + ": <b>" +
         std::to_string(it == counts.end() ? 0 : it->second) + "</b></span>";
  }
  h += "<span class=\"chip\">Seen in earlier runs: <b>" + std::to_string(seenBefore) + "</b></span></div>\n";

  if (!notes.empty()) {
    h += "<ul>";
    for (const auto& n : notes) h += "<li>" + esc(n) + "</li>";
    h += "</ul>\n";
  }

  if (!skillGaps.empty()) {
    h += "<h2>Keywords recruiters asked for that your resume doesn't mention</h2>\n<div class=\"gap\">";
    for (const auto& g : skillGaps) {
      h += "<span class=\"chip\">" + esc(g.skill) + " \xC3\x97" + std::to_string(g.count) + "</span>";  // ×
    }
    h += "<br><small>Add the ones you genuinely have to your Naukri key skills and resume: recruiters search "
         "on "
         "these.</small></div>\n";
  }

  bool anySection = false;
  for (const auto& [status, label] : statuses) {
    auto it = counts.find(status);
    if (it == counts.end()) continue;
    anySection = true;
    h += "<h2>" + esc(label) + " <small>(" + std::to_string(it->second) + ")</small></h2>\n";
    h += "<div class=\"scroll\"><table><thead><tr><th class=\"num\">Score</th><th>Role</th><th>Company</th>"
         "<th>Location</th><th>Exp</th><th class=\"num\">Posted</th><th class=\"num\">Applicants</th>"
         "<th class=\"num\">Rating</th><th>Stack</th><th>Reason</th></tr></thead><tbody>\n";
    for (size_t i : idx) {
      // idx is already in report order, so picking out one status leaves its rows sorted by score,
      // highest first.
      if (rows[i].status != status) continue;
      h += formatted(rows[i]).html_;
    }
    h += "</tbody></table></div>\n";
  }
  if (!anySection) h += "<p>No jobs found this run.</p>\n";
  h += "</body></html>\n";
  return h;
}

std::string Report::CSV() const {
  // The byte-order mark tells spreadsheet programs that the text is UTF-8; without it some read
  // names with accents wrongly.
  std::string c = "\xEF\xBB\xBF";
  c.reserve(256 + rows.size() * 300);
  csvRecord(c, {"status", "score", "title", "company", "locations", "exp", "posted", "applicants", "rating",
                "stack", "reason", "url", "company_url"});
  for (size_t i : order()) c += formatted(rows[i]).csv_;
  return c;
}

ReportFiles Report::Write(const std::string& folder) const {
  // A link in place of the folder would take the report elsewhere.
  if (Error e = RealDir(folder, config::DataName(folder))) return {"", e};
  // The name is chosen only once: a second write that looked again would find the files of the
  // first and move on to the name with seconds.
  if (fileBase_.empty()) {
    // The run's first write: temporary files that killed writes of earlier runs left carry
    // another minute in their names, so no write of this run's files would clear them.
    RemoveStaleTemps(folder, kStaleTemp);
    // Another run of the same portal and kind started in this minute: keep its files.
    std::string minute = JoinPath(folder, BaseName());
    // Either file is enough to count the minute as taken, since a run may have written its HTML
    // and then failed on the CSV.
    fileBase_ = FileExists(minute + ".html") || FileExists(minute + ".csv") ? nameAt(true) : BaseName();
  }
  const std::string base = JoinPath(folder, fileBase_);
  const std::string htmlPath = base + ".html";
  if (Error e = WriteFileAtomic(htmlPath, HTML(), 0644)) return {"", e};
  // The page is already in place at this point, so its path is returned together with the error
  // and the caller can still open it.
  if (Error e = WriteFileAtomic(base + ".csv", CSV(), 0666)) return {htmlPath, e};
  return {htmlPath, Error()};
}

ReportFiles Report::Write(const config::Profile& profile) const {
  auto folder = profile.Folder("reports");
  if (!folder) return {"", folder.error()};
  return Write(*folder);
}

}  // namespace quorvel::engine
