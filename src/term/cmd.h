#pragma once
// Commands: work the event loop starts on behalf of the model. A command
// either runs a function off the loop thread (on a thread of its own, so a
// command that blocks for a long time delays nothing else) and delivers the
// message it returns, or asks the loop itself for something (a timer, quit,
// a screen clear, bytes for the terminal).
//
// Threads: a function command runs on a detached thread that may outlive the
// model, the loop and the program itself, so it must never capture the model
// or its members by reference; capture copies or shared_ptrs. Its message is
// dropped when the loop has ended. Timer functions run on the loop thread.

#include <chrono>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "term/msg.h"

namespace mivra::term {

using Clock = std::chrono::steady_clock;

// Puts a message into the loop's queue, waiting for room; false once the
// loop has ended (the message is then dropped).
using Post = std::function<bool(Msg)>;

class Cmd {
 public:
  enum class Kind { kNone, kRun, kBatch, kTimer, kQuit, kClearScreen, kWrite, kServe, kCall };

  Cmd() = default;
  // A function run on its own thread; an empty std::any result delivers nothing.
  Cmd(std::function<Msg()> fn);  // NOLINT: implicit, like a plain function
  template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Cmd> && !std::is_same_v<std::remove_cvref_t<F>, std::function<Msg()>> &&
             std::is_invocable_r_v<Msg, F &>)
  Cmd(F&& f) : Cmd(std::function<Msg()>(std::forward<F>(f))) {}  // NOLINT

  explicit operator bool() const { return kind_ != Kind::kNone; }
  Kind kind() const { return kind_; }

  // Read by the event loop.
  const std::function<Msg()>& fn() const { return fn_; }
  const std::vector<Cmd>& children() const { return children_; }
  Clock::duration delay() const { return delay_; }
  const std::function<Msg(Clock::time_point)>& timer_fn() const { return timer_fn_; }
  const std::string& bytes() const { return bytes_; }
  const std::function<void(const Post&)>& serve_fn() const { return serve_fn_; }
  const std::function<void()>& call_fn() const { return call_fn_; }

  friend Cmd Batch(std::vector<Cmd> cmds);
  friend Cmd Tick(Clock::duration d, std::function<Msg(Clock::time_point)> fn);
  friend Cmd Quit();
  friend Cmd ClearScreen();
  friend Cmd WriteTerminal(std::string bytes);
  friend Cmd Serve(std::function<void(const Post&)> fn);
  friend Cmd Call(std::function<void()> fn);

 private:
  Kind kind_ = Kind::kNone;
  std::function<Msg()> fn_;
  std::vector<Cmd> children_;
  Clock::duration delay_{};
  std::function<Msg(Clock::time_point)> timer_fn_;
  std::string bytes_;
  std::function<void(const Post&)> serve_fn_;
  std::function<void()> call_fn_;
};

// Runs every non-empty command, concurrently.
Cmd Batch(std::vector<Cmd> cmds);
// After d, calls fn on the loop thread with the time and delivers its message.
Cmd Tick(Clock::duration d, std::function<Msg(Clock::time_point)> fn);
// Delivers msg after d.
Cmd After(Clock::duration d, Msg msg);
// Delivers msg right away (through the loop, after the current update).
Cmd Send(Msg msg);
Cmd Quit();
// Clears the screen and draws the next frame in full.
Cmd ClearScreen();
// Writes bytes to the terminal between two frames.
Cmd WriteTerminal(std::string bytes);
// Runs fn on a thread of its own, as a function command does, but fn may
// deliver any number of messages through post before it returns: a source
// that lives longer than one message (a turn's reader).
Cmd Serve(std::function<void(const Post&)> fn);
// Runs fn on the loop thread once the update that returned it is done; it
// delivers nothing. Must be short and must not block.
Cmd Call(std::function<void()> fn);
// Asks the terminal for its background colour; the answer arrives as a
// BackgroundColorMsg (terminals that do not answer send nothing).
Cmd QueryBackgroundColor();
// Sets the terminal's clipboard to text (OSC 52).
Cmd SetClipboard(std::string_view text);

// The OSC 52 sequence that sets the clipboard to text.
std::string Osc52(std::string_view text);

}  // namespace mivra::term
