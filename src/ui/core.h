// The control server's core: what its endpoint groups share (the activity, the question, the
// user list, the AI progress, the task threads). Never included outside src/ui.
//
// Locks: Activity::mu_, Asker::mu_, UsersCache::mu_, AIProgress::mu_, TaskThreads::stepsMu_ and
// TaskThreads::threadsMu_ each guard their own state. The only nesting is Activity::mu_ then
// Asker::mu_ or a Pause's lock (the activity poll); nothing takes Activity::mu_ while holding
// another of them.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "ai/ai.h"
#include "base/context.h"
#include "ui/activity.h"
#include "ui/asker.h"
#include "ui/launch.h"
#include "ui/progress.h"
#include "ui/threads.h"
#include "ui/usercache.h"

namespace quorvel::ui {

// What the endpoint groups share; each group takes the parts it uses.
struct Core {
  Timings timings;
  PortalFactory portals;
  ai::Client aiClient;
  Activity act;
  Asker ask;
  UsersCache ucache;
  AIProgress progress;
  TaskThreads tasks;
  Context life = Context::Background().WithCancel();  // ends the watcher and the AI requests

  void focus() const;
  void setFocusHook(std::function<void()> hook);

 private:
  mutable std::mutex hookMu_;
  std::shared_ptr<const std::function<void()>> focusHook_;
};

}  // namespace quorvel::ui
