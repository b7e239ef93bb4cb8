#include "term/program.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <algorithm>
#include <deque>
#include <system_error>
#include <thread>

#include "term/inbox.h"
#include "term/input_reader.h"
#include "term/tty.h"

namespace mivra::term {
Program::Program(Model& model, ProgramOptions options)
    : model_(model), opts_(options), inbox_(std::make_shared<Inbox>(options.inbox_capacity)) {}

Program::~Program() { inbox_->Close(); }

void Program::Send(Msg msg) { (void)inbox_->Send(std::move(msg)); }

bool Program::TrySend(Msg msg) { return inbox_->TrySend(std::move(msg)); }

void Program::RequestQuit() {
  quit_requested_.store(true);
  // Wakes the loop; a full queue wakes it anyway.
  (void)inbox_->TrySend(Msg());
}

void Program::write(std::string_view bytes) {
  if (leaving_) {
    // A terminal whose reader stopped must not hold the exit.
    (void)WriteWithin(opts_.output_fd, bytes, std::chrono::milliseconds(500));
    return;
  }
  while (!bytes.empty()) {
    ssize_t n = ::write(opts_.output_fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;  // the terminal is gone; nothing sensible is left to do with output
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

namespace {

// Removes the signal-time restore on every way out of Run.
class SignalRestoreScope {
 public:
  SignalRestoreScope(int out_fd, bool on) : on_(on) {
    if (on_) InstallRestoreOnSignals(out_fd, std::string(kRestoreAllModes));
  }
  ~SignalRestoreScope() {
    if (on_) RemoveRestoreOnSignals();
  }
  SignalRestoreScope(const SignalRestoreScope&) = delete;
  SignalRestoreScope& operator=(const SignalRestoreScope&) = delete;

 private:
  bool on_;
};

}  // namespace

base::Status Program::Run() {
  bool managed = opts_.manage_terminal && isatty(opts_.input_fd);
  std::optional<RawMode> raw;
  int width = opts_.width, height = opts_.height;
  if (managed) {
    raw.emplace(MIVRA_TRY_CTX("terminal raw mode", RawMode::Enable(opts_.input_fd)));
    if (auto size = TerminalSize(opts_.output_fd); size.ok()) {
      width = size->width;
      height = size->height;
    }
  }
  SignalRestoreScope restore(opts_.output_fd, managed);
  renderer_ = std::make_unique<Renderer>(width, height);
  write(Renderer::Setup());
  base::Status status = runModel(managed, width, height);
  leaving_ = true;
  write(renderer_->Teardown());
  return status;
}

// The input reader and the model's part of Run; what they throw becomes the
// returned error, so Run still restores the terminal.
base::Status Program::runModel(bool managed, int width, int height) {
  // Closing the inbox before the reader is joined lets a reader blocked on a
  // full inbox return; declared after the reader, it is destroyed first.
  struct CloseInbox {
    Inbox& inbox;
    ~CloseInbox() { inbox.Close(); }
  };
  try {
    InputReader reader(opts_.input_fd, managed ? opts_.output_fd : -1, opts_.esc_timeout, opts_.paste_timeout,
                       inbox_);
    CloseInbox close{*inbox_};
    handle(WindowSizeMsg{width, height});
    // The first frame goes out before Init's commands start: their threads
    // open libraries (HTTP, TLS), and while one holds the loader's lock,
    // starting the next thread here would wait for it.
    const Cmd init = model_.Init();
    render();
    if (after_first_frame_) after_first_frame_();
    dispatch(init);
    loop();
    if (opts_.on_loop_end) opts_.on_loop_end();
    leaving_ = true;
    render();
    return base::Ok();
  } catch (const std::exception& e) {
    return base::Error(std::string("terminal event loop: ") + e.what());
  } catch (...) {
    return base::Error("terminal event loop: unknown exception");
  }
}

void Program::loop() {
  std::deque<Msg> batch;
  while (!quitting_) {
    inbox_->TakeAllUntil(nextDeadline(), batch);
    if (quit_requested_.load()) break;
    while (!batch.empty() && !quitting_) {
      Msg m = std::move(batch.front());
      batch.pop_front();
      handle(std::move(m));
    }
    fireTimers();
    if (dirty_ && !quitting_ && Clock::now() >= last_frame_ + frame_gap_) render();
    if (inbox_->Closed()) break;
  }
}

std::optional<Clock::time_point> Program::nextDeadline() const {
  std::optional<Clock::time_point> d;
  if (!timers_.empty()) d = timers_.begin()->first;
  if (dirty_) {
    auto frame = last_frame_ + frame_gap_;
    if (!d || frame < *d) d = frame;
  }
  return d;
}

void Program::handle(Msg msg) {
  if (msg.type() == typeid(QuitMsg)) {
    quitting_ = true;
    return;
  }
  if (msg.type() == typeid(ResumeMsg)) {
    write(Renderer::Setup());
    renderer_->Reenter();
    dirty_ = true;
    return;
  }
  if (const auto* ws = std::any_cast<WindowSizeMsg>(&msg)) renderer_->Resize(ws->width, ws->height);
  Cmd cmd = model_.Update(msg);
  dirty_ = true;
  dispatch(cmd);
}

void Program::dispatch(const Cmd& cmd) {
  switch (cmd.kind()) {
    case Cmd::Kind::kNone:
      return;
    case Cmd::Kind::kRun:
      start(
          [inbox = inbox_, fn = cmd.fn()] {
            Msg m;
            try {
              m = fn();
            } catch (...) {
              return;  // a throwing command delivers nothing
            }
            if (m.has_value()) (void)inbox->Send(std::move(m));
          },
          kFirstRetry);
      return;
    case Cmd::Kind::kServe:
      start(
          [inbox = inbox_, fn = cmd.serve_fn()] {
            try {
              fn([&inbox](Msg m) { return inbox->Send(std::move(m)).ok(); });
            } catch (...) {
              // a throwing source delivers nothing more
            }
          },
          kFirstRetry);
      return;
    case Cmd::Kind::kCall:
      cmd.call_fn()();
      return;
    case Cmd::Kind::kBatch:
      for (const auto& c : cmd.children()) dispatch(c);
      return;
    case Cmd::Kind::kTimer:
      timers_.emplace(Clock::now() + cmd.delay(), cmd.timer_fn());
      return;
    case Cmd::Kind::kQuit:
      quitting_ = true;
      return;
    case Cmd::Kind::kClearScreen:
      renderer_->Repaint();
      dirty_ = true;
      return;
    case Cmd::Kind::kWrite:
      write(cmd.bytes());
      return;
  }
}

// A thread per command (and per source): a command that waits (on a turn, a
// download) must never hold up another one. A thread the system refuses (the
// process is at its limit) is asked for again a little later: the loop goes
// on, and the command's message, which the model may be waiting for, still
// comes.
void Program::start(const std::function<void()>& body, Clock::duration retry) {
  try {
    std::thread(body).detach();
  } catch (const std::system_error&) {
    const Clock::duration next = std::min<Clock::duration>(retry * 2, kLastRetry);
    timers_.emplace(Clock::now() + retry, [this, body, next](Clock::time_point) {
      start(body, next);
      return Msg();
    });
  }
}

void Program::fireTimers() {
  auto now = Clock::now();
  while (!timers_.empty() && timers_.begin()->first <= now && !quitting_) {
    auto fn = std::move(timers_.begin()->second);
    timers_.erase(timers_.begin());
    Msg m = fn(now);
    if (m.has_value()) handle(std::move(m));
  }
}

void Program::render() {
  const auto start = Clock::now();
  std::string out = renderer_->Render(model_.View());
  if (!out.empty()) write(out);
  last_frame_ = Clock::now();
  frame_gap_ = std::max<Clock::duration>(opts_.frame_interval, 3 * (last_frame_ - start));
  dirty_ = false;
}

}  // namespace mivra::term
