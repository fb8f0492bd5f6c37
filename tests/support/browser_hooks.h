// The browser hooks of the tests that drive a real Chromium against the fake sites on loopback.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "browser/browser.h"

namespace quorvel::testing {

// Chromium gets `switches` (the host-resolver rules that reach the fake sites, a certificate's
// key pin), 30 s to start and 5 s to reattach; everything else as the program has it.
inline browser::BrowserTestHooks SiteBrowserHooks(std::vector<std::string> switches) {
  browser::BrowserTestHooks h;
  h.extraSwitches = std::move(switches);
  h.startLimit = std::chrono::seconds(30);
  h.reattachLimit = std::chrono::seconds(5);
  return h;
}

}  // namespace quorvel::testing
