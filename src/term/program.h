#pragma once
// The event loop: a model receives messages in Update, returns commands, and
// draws itself in View; the loop owns the terminal.
//
// Threads: Run is the loop thread and the only one that calls the model.
// Input is read on a reader thread; each function command runs on a thread of
// its own (detached: a command may block on something that outlives the loop,
// and its late message is dropped). Send and Quit may be called from any
// thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "base/result.h"
#include "term/cmd.h"
#include "term/msg.h"
#include "term/renderer.h"
#include "term/view.h"

namespace mivra::term {

class Inbox;
class InputReader;

class Model {
 public:
  virtual ~Model() = default;
  virtual Cmd Init() = 0;
  // Applies one message to the state; the returned command runs afterwards.
  virtual Cmd Update(const Msg& msg) = 0;
  virtual term::View View() = 0;
};

struct ProgramOptions {
  int input_fd = 0;
  int output_fd = 1;
  // When input_fd is a terminal: raw mode, restore on signals, size and
  // window-change events from the terminal. Off, the loop runs headless on
  // whatever descriptors it is given, with the size below.
  bool manage_terminal = true;
  int width = 80;
  int height = 24;
  // At most one frame per interval; messages in between are coalesced. A
  // frame that takes longer than the interval to draw is followed by a wait
  // of three times its cost, so that drawing takes at most about a quarter
  // of the loop's time and messages (keys among them) keep being handled.
  std::chrono::milliseconds frame_interval{16};
  // How long a lone Esc waits for the rest of a sequence.
  std::chrono::milliseconds esc_timeout{50};
  // How long a bracketed paste may go without new bytes before it is given
  // up and what it held is delivered (its end marker was lost).
  std::chrono::milliseconds paste_timeout{2000};
  size_t inbox_capacity = 256;
  // Called on the loop thread once the loop has ended, before anything more
  // is written to the terminal: an exit that must not wait on a terminal
  // ends its work here. The writes after it never wait past a bound.
  std::function<void()> on_loop_end;
};

class Program {
 public:
  Program(Model& model, ProgramOptions options = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Runs the loop on the calling thread until a Quit command or QuitMsg.
  // The terminal is restored on every exit path. An exception thrown by the
  // model (Init, Update, View) ends the loop and comes back as the error.
  base::Status Run();

  // Delivers msg to the model. Returns once the loop has accepted the message
  // into its queue (waiting while the queue is full) or has ended, in which
  // case the message is dropped. Any thread; before Run the message waits.
  void Send(Msg msg);
  // Delivers msg unless the queue is full or the loop has ended; never
  // waits. For threads that must not wait on the loop (the web panel's).
  bool TrySend(Msg msg);
  void Quit() { Send(QuitMsg{}); }
  // Ends the loop at its next turn, even while the queue is full; never
  // waits. Any thread, including one woken by a signal.
  void RequestQuit();
  // Runs fn on the loop thread once the first frame is written, before the
  // commands of Init start. Set before Run.
  void AfterFirstFrame(std::function<void()> fn) { after_first_frame_ = std::move(fn); }

 private:
  base::Status runModel(bool managed, int width, int height);
  void loop();
  void handle(Msg msg);
  void dispatch(const Cmd& cmd);
  // Runs a function command on a thread of its own; retry is how long to
  // wait before asking again when no thread can be had.
  void start(const std::function<void()>& body, Clock::duration retry);
  static constexpr Clock::duration kFirstRetry = std::chrono::milliseconds(10);
  static constexpr Clock::duration kLastRetry = std::chrono::seconds(1);
  void fireTimers();
  void render();
  void write(std::string_view bytes);
  std::optional<Clock::time_point> nextDeadline() const;

  Model& model_;
  ProgramOptions opts_;
  std::shared_ptr<Inbox> inbox_;
  std::atomic<bool> quit_requested_{false};
  // Everything below: loop thread only.
  std::unique_ptr<Renderer> renderer_;
  std::multimap<Clock::time_point, std::function<Msg(Clock::time_point)>> timers_;
  bool quitting_ = false;
  bool leaving_ = false;  // the loop has ended: writes are bounded
  bool dirty_ = true;
  Clock::time_point last_frame_{};  // when the last frame was written
  Clock::duration frame_gap_{};     // from it to the next one
  std::function<void()> after_first_frame_;
};

}  // namespace mivra::term
