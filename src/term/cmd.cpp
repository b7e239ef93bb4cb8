/*
 * Builds command values for an event loop to carry out; nothing runs here. A factory tags a Cmd
 * with its kind and fills the field belonging to that kind, and the remaining helpers are composed
 * from Tick and WriteTerminal.
 */
#include "term/cmd.h"

#include "base/crypto.h"

namespace mivra::term {

// An empty function leaves the kind at kNone, so the command tests false and Batch drops it.
Cmd::Cmd(std::function<Msg()> fn) {
  if (fn) {
    kind_ = Kind::kRun;
    fn_ = std::move(fn);
  }
}

Cmd Batch(std::vector<Cmd> cmds) {
  Cmd c;
  for (auto& x : cmds) {
    if (x) c.children_.push_back(std::move(x));
  }
  if (c.children_.empty()) return Cmd();
  // A lone survivor is returned unwrapped, keeping its own kind.
  if (c.children_.size() == 1) return std::move(c.children_[0]);
  c.kind_ = Cmd::Kind::kBatch;
  return c;
}

Cmd Tick(Clock::duration d, std::function<Msg(Clock::time_point)> fn) {
  Cmd c;
  c.kind_ = Cmd::Kind::kTimer;
  c.delay_ = d;
  c.timer_fn_ = std::move(fn);
  return c;
}

Cmd After(Clock::duration d, Msg msg) {
  return Tick(d, [msg = std::move(msg)](Clock::time_point) { return msg; });
}

Cmd Send(Msg msg) { return After(Clock::duration::zero(), std::move(msg)); }

Cmd Quit() {
  Cmd c;
  c.kind_ = Cmd::Kind::kQuit;
  return c;
}

Cmd ClearScreen() {
  Cmd c;
  c.kind_ = Cmd::Kind::kClearScreen;
  return c;
}

Cmd WriteTerminal(std::string bytes) {
  Cmd c;
  c.kind_ = Cmd::Kind::kWrite;
  c.bytes_ = std::move(bytes);
  return c;
}

Cmd Serve(std::function<void(const Post&)> fn) {
  Cmd c;
  c.kind_ = Cmd::Kind::kServe;
  c.serve_fn_ = std::move(fn);
  return c;
}

Cmd Call(std::function<void()> fn) {
  Cmd c;
  c.kind_ = Cmd::Kind::kCall;
  c.call_fn_ = std::move(fn);
  return c;
}

Cmd QueryBackgroundColor() { return WriteTerminal("\x1b]11;?\x07"); }

Cmd SetClipboard(std::string_view text) { return WriteTerminal(Osc52(text)); }

// Base64 keeps control bytes in text from ending the sequence early: "hi" is sent as aGk=.
std::string Osc52(std::string_view text) { return "\x1b]52;c;" + base::Base64Encode(text) + "\x07"; }

}  // namespace mivra::term
