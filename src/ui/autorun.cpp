// Automatic runs (forwarded to the open window, or started by the launch that opened it) and
// the opening of outside addresses in the user's browser.
#include "ui/autorun.h"

#include <chrono>

#include "base/clock.h"
#include "ui/core.h"
#include "ui/instance.h"
#include "ui/runs.h"

namespace quorvel::ui {

void autorun(Core& c, const Request& req, Response& res) {
  auto p = load(req, res);
  if (!p) return;
  c.focus();
  Launch l = launchRun(c, *p, engine::RunMode::Live, 0, {});
  if (l.status != 200) return fail(res, l.status, l.message);
  OrderedJson j = OrderedJson::object();
  j["ok"] = true;
  writeJson(res, j);
}

void openExternal(const Request& req, Response& res) {
  // A body that does not decode leaves the address empty, which is refused.
  Body b = decodeBody(req.body());
  std::string url = JStr(b.obj, "url");
  if (!OpenAllowed(url)) return fail(res, 400, "only web links");
  OpenBrowser(url);
  OrderedJson j = OrderedJson::object();
  j["ok"] = true;
  writeJson(res, j);
}

}  // namespace quorvel::ui
