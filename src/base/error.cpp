/*
 * Builds error chains out of shared immutable nodes and searches them. Wrapping composes the whole
 * text at once and keeps the cause, so reading a message never walks the chain, while errno and
 * identity lookups do. Each sentinel is made on first use, and its node address is its identity.
 */
#include "base/error.h"

#include <cerrno>
#include <cstring>

namespace mivra::base {

Error::Error(std::string text) : node_(std::make_shared<Node>(Node{std::move(text), nullptr, 0})) {}

Error Error::FromErrno(int err) {
  std::string text = std::strerror(err);
  // Lowers the first letter only if the second is not a capital: "No such file" becomes "no such
  // file", but a leading "RPC" stays.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return Error(std::make_shared<Node>(Node{std::move(text), nullptr, err}));
}

int Error::Errno() const {
  // Wrappers store 0, so the number is read from the root.
  const Error* e = this;
  while (e->Cause() != nullptr) e = e->Cause();
  return e->node_->sys_errno;
}

bool Error::Is(const Error& target) const {
  for (const Error* e = this; e != nullptr; e = e->Cause()) {
    // Compares nodes, not texts: copies match, equal wording does not.
    if (e->node_ == target.node_) return true;
  }
  return false;
}

Error Wrap(std::string_view context, const Error& cause) {
  std::string text;
  text.reserve(context.size() + 2 + cause.Message().size());
  text.append(context).append(": ").append(cause.Message());
  return Error(std::make_shared<Error::Node>(
      Error::Node{std::move(text), std::make_shared<const Error>(cause), 0}));
}

Error WrapAs(std::string text, const Error& cause) {
  return Error(std::make_shared<Error::Node>(Error::Node{std::move(text), std::make_shared<const Error>(cause), 0}));
}

Error ErrnoError(std::string_view context, int err) { return Wrap(context, Error::FromErrno(err)); }

const Error& ErrCanceled() {
  static const Error* e = new Error(Error::Sentinel("context canceled"));
  return *e;
}
const Error& ErrDeadlineExceeded() {
  static const Error* e = new Error(Error::Sentinel("context deadline exceeded"));
  return *e;
}
const Error& ErrClosed() {
  static const Error* e = new Error(Error::Sentinel("closed"));
  return *e;
}
const Error& ErrNotExist() {
  static const Error* e = new Error(Error::Sentinel("file does not exist"));
  return *e;
}

// FromErrno makes a new node each time, so identity alone would miss an ENOENT root.
bool IsNotExist(const Error& err) { return err.Is(ErrNotExist()) || err.Errno() == ENOENT; }

}  // namespace mivra::base
