// Automatic runs (forwarded to the open window, or started by the launch that opened it) and
// the opening of outside addresses in the user's browser.
#include <chrono>

#include "base/clock.h"
#include "ui/endpoints.h"
#include "ui/instance.h"

namespace quorvel::ui {

void Server::AutoRun(const std::string& profileID) {
  (void)Sleep(Context::Background(), std::chrono::seconds(3));
  auto p = config::Load(profileID);
  if (!p) return;  // a profile that will not load: nothing to say
  Launch l = launchRun(impl_->core, *p, engine::RunMode::Live, 0, {});
  if (l.status != 200) impl_->core.act.log("error", "Automatic run did not start: " + l.message);
}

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
