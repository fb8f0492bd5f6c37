/*
 * Errors are immutable nodes shared by reference count, so copying an Error keeps its identity,
 * and wrapping one only puts a new node in front of the old chain. A null node is the empty Error.
 */
#include "base/error.h"

namespace quorvel {

namespace {
const std::string kEmpty;
}

Error::Error(std::string message) : node_(std::make_shared<Node>(Node{std::move(message), nullptr})) {}

Error::Error(std::string message, const Error& cause)
    : node_(std::make_shared<Node>(Node{std::move(message), cause.node_})) {}

Error Error::Sentinel(std::string message) { return Error(std::move(message)); }

const std::string& Error::message() const { return node_ ? node_->text : kEmpty; }

Error Error::cause() const { return node_ ? Error(node_->cause) : Error(); }

bool Error::is(const Error& target) const {
  if (!target.node_) return !node_;
  for (const Node* n = node_.get(); n; n = n->cause.get()) {
    // Compares node addresses, not texts: two errors with equal messages stay different.
    if (n == target.node_.get()) return true;
  }
  return false;
}

Error wrap(std::string_view prefix, const Error& cause) {
  std::string text(prefix);
  text += ": ";
  text += cause.message();
  return Error(std::move(text), cause);
}

}  // namespace quorvel
