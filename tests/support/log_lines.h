// The log lines a test keeps: a logger (the engine's, the drivers' and the browser's share its
// shape) that stores each line as "kind: text", thread-safe, and prints it to stderr as it comes
// when QV_SCENARIO_PRINT is set.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::testing {

class LogLines {
 public:
  using Func = std::function<void(std::string_view kind, std::string_view text)>;

  LogLines() = default;
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  // The logger; it must not outlive the object.
  Func Logger() {
    return [this](std::string_view kind, std::string_view text) {
      std::lock_guard g(mu_);
      lines_.push_back(std::string(kind) + ": " + std::string(text));
      if (std::getenv("QV_SCENARIO_PRINT"))
        std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(kind.size()), kind.data(),
                     static_cast<int>(text.size()), text.data());
    };
  }

  std::vector<std::string> Lines() const {
    std::lock_guard g(mu_);
    return lines_;
  }
  // The lines joined by "\n".
  std::string Text() const {
    std::lock_guard g(mu_);
    std::string out;
    for (size_t i = 0; i < lines_.size(); ++i) out += (i ? "\n" : "") + lines_[i];
    return out;
  }
  int Count(std::string_view line) const {
    std::lock_guard g(mu_);
    return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
  }
  bool Has(std::string_view line) const { return Count(line) > 0; }
  bool HasPrefix(std::string_view prefix) const {
    std::lock_guard g(mu_);
    return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& l) {
      return std::string_view(l).substr(0, prefix.size()) == prefix;
    });
  }
  void Clear() {
    std::lock_guard g(mu_);
    lines_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace quorvel::testing
