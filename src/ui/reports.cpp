// The run reports of a profile: the list of report pages and serving one page (with the script
// that opens job links in the profile's browser and re-applies from the "Needs you" table) or
// its CSV file.
#include <algorithm>
#include <filesystem>

#include "base/files.h"
#include "base/text.h"
#include "ui/internal.h"

namespace quorvel::ui {

namespace {

constexpr size_t kListed = 60;
// A run's report is some hundred KB; the cap only keeps a stray file from filling memory.
constexpr size_t kMaxReport = 64u << 20;

// Added before the page's closing body tag. The profile id is the third path segment of the
// page's own address (/reports/{name}/{file}); the token is its `t`.
constexpr std::string_view kReportScript = R"JS(<script>
(function () {
  var tok = new URLSearchParams(location.search).get("t") || "";
  var prof = "";
  try { prof = decodeURIComponent(location.pathname.split("/")[2] || ""); } catch (e) {}
  var api = "/api/profile/" + encodeURIComponent(prof);
  function post(path, body) {
    return fetch(api + path, {
      method: "POST",
      headers: {"Content-Type": "application/json", "X-Token": tok},
      body: JSON.stringify(body)
    }).then(function (r) {
      return r.json().catch(function () { return {}; }).then(function (j) {
        return {ok: r.ok, j: j || {}};
      });
    });
  }
  document.addEventListener("click", function (ev) {
    var a = ev.target && ev.target.closest ? ev.target.closest("a[href]") : null;
    if (!a || !tok || !prof) return;
    var href = a.href;
    if (href.indexOf("https://www.naukri.com") !== 0) return;
    ev.preventDefault();
    post("/open-job", {url: href}).then(function (r) {
      if (!r.ok) alert(r.j.error || "Could not open it in the Naukri browser.");
    }, function () { window.open(href, "_blank"); });
  }, true);
  var head = null, hs = document.getElementsByTagName("h2");
  for (var i = 0; i < hs.length; i++) {
    if (hs[i].textContent.trim().indexOf("Needs you") === 0) { head = hs[i]; break; }
  }
  var box = head && head.nextElementSibling;
  var table = box && (box.tagName === "TABLE" ? box : box.querySelector("table"));
  if (!table || !tok || !prof) return;
  var hr = table.tHead && table.tHead.rows[0];
  if (hr) hr.appendChild(document.createElement("th"));
  var rows = table.tBodies.length ? table.tBodies[0].rows : [];
  for (var r = 0; r < rows.length; r++) {
    var row = rows[r], cells = row.cells;
    var reason = cells.length ? cells[cells.length - 1].textContent.trim() : "";
    var cell = document.createElement("td");
    row.appendChild(cell);
    if (reason.indexOf("company site") === 0) continue;
    var id = "", links = row.querySelectorAll("a[href]");
    for (var k = 0; k < links.length; k++) {
      if (links[k].href.indexOf("naukri.com/") < 0) continue;
      var m = /-(\d{9,})(?:[?#]|$)/.exec(links[k].href);
      if (m) id = m[1];
      break;
    }
    if (id) cell.appendChild(button(id));
  }
  function button(id) {
    var b = document.createElement("button");
    b.type = "button";
    b.textContent = "Re-apply";
    b.style.cssText = "font-weight:bold;cursor:pointer;border-radius:8px;padding:6px 14px;" +
      "white-space:nowrap;color:#fff;background:#0f766e;border:1px solid #0f766e";
    b.addEventListener("click", function () {
      b.disabled = true;
      b.textContent = "Starting...";
      post("/reapply", {job_id: id}).then(function (r) {
        if (!r.ok) {
          alert(r.j.error || "Could not start");
          b.disabled = false;
          b.textContent = "Re-apply";
          return;
        }
        b.textContent = "Re-applying - see Go live";
        try { window.parent.postMessage({qv: "show", tab: "live"}, location.origin); } catch (e) {}
      }, function () {
        b.disabled = false;
        b.textContent = "Re-apply";
      });
    });
    return b;
  }
})();
</script>
)JS";

}  // namespace

std::string withReportScript(std::string_view html) {
  const std::string lower = ToLowerASCII(html);
  size_t at = lower.rfind("</body>");
  std::string out;
  out.reserve(html.size() + kReportScript.size());
  if (at == std::string::npos) {
    out.append(html).append(kReportScript);
  } else {
    out.append(html.substr(0, at)).append(kReportScript).append(html.substr(at));
  }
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
  writeJSON(res, out);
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
    res.set_content(withReportScript(*html), "text/html; charset=utf-8");
    return;
  }
  if (EndsWith(file, ".csv")) {
    auto csv = ReadFile(path, kMaxReport);
    if (!csv) {
      res.set_header("X-Content-Type-Options", "nosniff");
      return writeText(res, 404, "404 page not found");
    }
    // The status stays unset so the HTTP library answers a Range request with its part (206).
    res.set_content(std::move(*csv), "text/csv; charset=utf-8");
    return;
  }
  fail(res, 400, "bad file");
}

}  // namespace quorvel::ui
