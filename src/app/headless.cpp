#include "app/headless.h"

#include <cstdio>
#include <mutex>

#include "app/cli.h"
#include "app/runlock.h"
#include "app/signals.h"
#include "base/context.h"
#include "base/text.h"
#include "config/profile.h"
#include "engine/run.h"
#include "naukri/portal.h"
#include "ui/server.h"
#include "vault/vault.h"

namespace quorvel::app {
namespace {

// Every call of the run's logger, status and done included, as "kind text" on standard output.
engine::Logger echo() {
  auto mu = std::make_shared<std::mutex>();
  return [mu](std::string_view kind, std::string_view text) {
    std::lock_guard lk(*mu);
    std::fwrite(kind.data(), 1, kind.size(), stdout);
    std::fputc(' ', stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };
}

// A run that could not do its work: not logged in, no browser, stopped by an error, crashed.
// A Stop by the user ("Run stopped by you.") is no failure.
bool failed(const engine::Report& r) {
  for (const auto& n : r.notes) {
    if (n.size() > 13 && StartsWith(n, "NOT LOGGED IN")) return true;
    for (std::string_view lead : {"Could not start the browser: ", "STOPPED: ", "Run crashed: "})
      if (StartsWith(n, lead)) return true;
  }
  return false;
}

}  // namespace

int RunHeadless(const std::vector<std::string>& args) {
  auto parsed = ParseRunArgs(args);
  if (!parsed) {
    std::fprintf(stderr, "%s\n%s", parsed.error().message().c_str(), RunUsage().c_str());
    return 2;
  }
  const RunArgs& a = *parsed;
  vault::MigrateShared(config::ListProfiles());
  auto loaded = config::Load(a.profile);
  if (!loaded) {
    std::fprintf(stderr, "%s\n", loaded.error().message().c_str());
    return 2;
  }
  const config::Profile& profile = *loaded;
  engine::Logger log = ui::FileLogger(profile, echo());

  if (!a.test) {
    if (auto b = profile.LiveBlockers(); !b.empty()) {
      log("error", "live run blocked, complete your profile in the app: " + Listed(b));
      return 2;
    }
  }
  auto lock = AcquireLock(profile);
  if (!lock) {
    log("error", lock.error().message());
    return 1;
  }

  Context ctx = Context::Background().WithCancel();
  OnInterrupt([ctx] { ctx.Cancel(); });
  engine::OpenFunc opener = [ctx, &profile, log]() -> Result<engine::PortalPtr> {
    auto p = naukri::Open(ctx, profile, log);
    if (!p) return fail(p.error());
    return engine::PortalPtr(std::move(*p));
  };
  engine::RunOptions opts{a.test ? engine::RunMode::Test : engine::RunMode::Live, a.limit, "", {}};
  // No ask, learn, AI answer, form or fit callback: nobody is there to answer, and a headless
  // run gets no AI help even with a stored key.
  engine::RunOutcome out = engine::Run(ctx, profile, opener, log, opts, engine::RunHooks{});
  (*lock)->Release();
  OnInterrupt(nullptr);
  return failed(out.report) ? 1 : 0;
}

}  // namespace quorvel::app
