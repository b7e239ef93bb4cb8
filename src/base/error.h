#pragma once
// Failures as values. An Error is an immutable chain: a short context prefix
// wrapping a cause, down to a root that carries the original text and, for
// system calls, the errno value. Copies share the chain.

#include <memory>
#include <string>
#include <string_view>

namespace mivra::base {

class Error {
 public:
  // A root error with the given text.
  explicit Error(std::string text);

  // A sentinel is a root error compared by identity with Is(). Define each one
  // once, in a function returning a never-destroyed static
  // (`static const Error* e = new Error(...)`): detached threads may still
  // test errors while static destructors run at exit.
  static Error Sentinel(std::string text) { return Error(std::move(text)); }

  // A root error from an errno value: text is strerror's, lower-cased the way
  // system error texts usually read ("no such file or directory").
  static Error FromErrno(int err);

  // The whole text: "ctx: ctx: cause".
  const std::string& Message() const { return node_->message; }

  // The wrapped error, or null for a root.
  const Error* Cause() const { return node_->cause.get(); }

  // errno of the root cause, or 0.
  int Errno() const;

  // True when target (compared by identity) is this error or any of its causes.
  bool Is(const Error& target) const;

  friend Error Wrap(std::string_view context, const Error& cause);
  friend Error WrapAs(std::string text, const Error& cause);

 private:
  struct Node {
    std::string message;
    std::shared_ptr<const Error> cause;
    int sys_errno = 0;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

// "context: cause"; Is() still finds the cause's sentinels.
Error Wrap(std::string_view context, const Error& cause);

// An error with a whole text of its own that Is() still traces to cause: for
// texts that put the cause's words somewhere other than at the end.
Error WrapAs(std::string text, const Error& cause);

// errno wrapped with a context: ErrnoError("open /x") → "open /x: no such file or directory".
Error ErrnoError(std::string_view context, int err);

// Sentinels shared by every component.
const Error& ErrCanceled();          // "context canceled"
const Error& ErrDeadlineExceeded();  // "context deadline exceeded"
const Error& ErrClosed();            // "closed"
const Error& ErrNotExist();          // "file does not exist"; also matched by ENOENT roots

bool IsNotExist(const Error& err);

}  // namespace mivra::base
