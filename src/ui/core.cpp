// The core's focus hook.
#include "ui/core.h"

namespace quorvel::ui {

void Core::focus() const {
  std::shared_ptr<const std::function<void()>> hook;
  {
    // The lock covers just the pointer copy. The hook runs after it, so it may call setFocusHook
    // without deadlock and stays alive meanwhile.
    std::lock_guard lk(hookMu_);
    hook = focusHook_;
  }
  if (hook && *hook) (*hook)();
}

void Core::setFocusHook(std::function<void()> hook) {
  auto h = std::make_shared<const std::function<void()>>(std::move(hook));
  std::lock_guard lk(hookMu_);
  focusHook_ = std::move(h);
}

}  // namespace quorvel::ui
