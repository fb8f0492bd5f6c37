// Error values: a message, an optional kept cause, and an identity for sentinels.
// Operations return Result<T> or Error; nothing is thrown across packages.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel {

// Discarding one loses a failure: callers test it, pass it on, or say with (void) why not.
class [[nodiscard]] Error {
 public:
  // The empty Error means "no error"; `if (err)` tests for a failure.
  Error() = default;
  explicit Error(std::string message);
  // A full message that also keeps `cause`, so is() still finds what it wraps (printf's %w).
  Error(std::string message, const Error& cause);

  // A sentinel: an error recognised by identity through any wrapping.
  static Error Sentinel(std::string message);

  explicit operator bool() const { return node_ != nullptr; }
  bool ok() const { return node_ == nullptr; }

  // The whole text, causes included. Empty for no error.
  const std::string& message() const;
  // The error this one wraps, or the empty Error.
  Error cause() const;

  // True when this error is `target` or wraps it, at any depth.
  bool is(const Error& target) const;

 private:
  struct Node {
    std::string text;
    std::shared_ptr<const Node> cause;
  };
  explicit Error(std::shared_ptr<const Node> n) : node_(std::move(n)) {}
  std::shared_ptr<const Node> node_;
};

// "prefix: " + cause's text, keeping the cause.
Error wrap(std::string_view prefix, const Error& cause);
inline bool is(const Error& err, const Error& target) { return err.is(target); }

// A value or the error that stopped it; marked so a dropped outcome is seen at build time.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  Result(Base b) : Base(std::move(b)) {}  // results of and_then/transform and the like
};

// Shorthand for returning a failure from a function giving Result<T>.
inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

}  // namespace quorvel
