/*
 * Holds one callback in an atomic shared pointer, so a running call keeps its copy when another
 * replaces it.
 */
#include "ui/focus.h"

#include <atomic>
#include <memory>

namespace quorvel::ui {
namespace {
std::atomic<std::shared_ptr<const std::function<void()>>> hook;
}

void SetFocusHook(std::function<void()> h) {
  hook.store(std::make_shared<const std::function<void()>>(std::move(h)));
}

void Focus() {
  auto h = hook.load();
  if (h && *h) (*h)();
}

}  // namespace quorvel::ui
