/*
 * Carries out one run from the command line: options, profile, run lock, engine, exit code. Each
 * step that fails returns before the next begins, so bad options or a blocked live run never reach
 * the lock. Complaints up to the loading of the profile go to standard error; later ones go
 * through the day log, which is given the logger that echoes to standard output. An interrupt
 * during the run cancels the context that the engine and the portal opener share.
 */
#include "app/headless.h"

#include <cstdio>
#include <mutex>

#include "app/cli.h"
#include "app/runlock.h"
#include "app/signals.h"
#include "base/context.h"
#include "base/text.h"
#include "config/profile.h"
#include "engine/daylog.h"
#include "engine/run.h"
#include "naukri/portal.h"
#include "vault/vault.h"

namespace quorvel::app {
namespace {

// Every call of the run's logger, status and done included, as "kind text" on standard output.
engine::Logger echo() {
  // Copies of the returned logger share this one mutex, so lines logged from several threads come
  // out whole.
  auto mu = std::make_shared<std::mutex>();
  return [mu](std::string_view kind, std::string_view text) {
    std::lock_guard lk(*mu);
    // Written by length, since a string_view need not end in a null character.
    std::fwrite(kind.data(), 1, kind.size(), stdout);
    std::fputc(' ', stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };
}

}  // namespace

int ExitCode(engine::RunEnd end) {
  switch (end) {
    case engine::RunEnd::Done:
    case engine::RunEnd::StoppedByUser:
      return 0;
    case engine::RunEnd::NotLoggedIn:
    case engine::RunEnd::NoBrowser:
    case engine::RunEnd::StoppedByError:
    case engine::RunEnd::Crashed:
      return 1;
  }
  // Reached only by a value outside the enumerators above, which counts as a failure.
  return 1;
}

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
  const engine::DayLog day(profile, echo());
  const engine::Logger log = day;

  // A test run skips this check, so an incomplete profile can still be tried out.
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
  // The action holds a copy of ctx; copies share one state, so a cancel on the signal thread is
  // seen by the run.
  OnInterrupt([ctx] { ctx.Cancel(); });
  engine::OpenFunc opener = [ctx, &profile, log]() -> Result<engine::PortalPtr> {
    auto p = naukri::Open(ctx, profile, log);
    if (!p) return fail(p.error());
    return engine::PortalPtr(std::move(*p));
  };
  engine::RunOptions opts{
      a.test ? engine::RunMode::Test : engine::RunMode::Live, a.limit, engine::PortalKind::Naukri, {}};
  // No ask, learn, AI answer, form or fit callback: nobody is there to answer, and a headless
  // run gets no AI help even with a stored key.
  engine::RunHooks hooks;
  hooks.logLoss = [day] { return day.Lost(); };
  engine::RunOutcome out = engine::Run(ctx, profile, opener, log, opts, std::move(hooks));
  (*lock)->Release();
  // Cleared only after the lock is released: with no action set an interrupt ends the process at
  // once, and the lock file would stay behind.
  OnInterrupt(nullptr);
  return ExitCode(out.end);
}

}  // namespace quorvel::app
