#pragma once
// One turn of the interactive session as the program runs it, without a
// terminal: the real session model, model client and event loop (frames
// drawn to /dev/null), against a model endpoint at base_url. The turn is
// asked for with "go" and Enter; the loop ends with the turn.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include "agent/turn_loop.h"
#include "term/program.h"
#include "tui/session_model.h"

namespace mivra::testing {

struct HeadlessTurn {
  double seconds = 0;  // from Enter to the turn's last message
  size_t answer_bytes = 0;
  int reads = 0;         // turn messages the loop received
  int peak_threads = 0;  // the most threads the process had at a turn message
  std::string error;     // the turn's error, or why it could not run
};

namespace headless_detail {

inline int threadCount() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return 0;
}

// Forwards to the session and ends the loop when the turn ends.
class TimedTurn : public term::Model {
 public:
  TimedTurn(tui::model& m, HeadlessTurn& out, bool draw) : m_(m), out_(out), draw_(draw) {}

  term::Cmd Init() override {
    m_.input.SetValue("go");
    start_ = std::chrono::steady_clock::now();
    return m_.Update(term::KeyMsg{"enter", ""});
  }

  term::Cmd Update(const term::Msg& msg) override {
    term::Cmd cmd = m_.Update(msg);
    const auto* r = std::any_cast<tui::streamReadMsg>(&msg);
    if (r == nullptr) return cmd;
    ++out_.reads;
    out_.peak_threads = std::max(out_.peak_threads, threadCount());
    if (r->msg) {
      if (const auto* t = std::get_if<agent::TokenMsg>(&*r->msg)) out_.answer_bytes += t->Text.size();
      if (const auto* e = std::get_if<agent::StreamErrMsg>(&*r->msg)) out_.error = e->Err.Message();
    }
    const bool ended = !r->msg || std::holds_alternative<agent::StreamDoneMsg>(*r->msg) ||
                       std::holds_alternative<agent::StreamErrMsg>(*r->msg);
    if (!ended) return cmd;
    out_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return term::Batch({cmd, term::Quit()});
  }

  term::View View() override { return draw_ ? m_.View() : term::View{}; }

 private:
  tui::model& m_;
  HeadlessTurn& out_;
  const bool draw_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace headless_detail

// workspace: the turn's working directory (it reads instruction files there).
// Without draw, frames show nothing: what is left is the intake alone.
inline HeadlessTurn RunHeadlessTurn(const std::string& base_url, const std::string& workspace, bool draw = true) {
  HeadlessTurn out;
  tui::SessionStart start;
  start.models.Flash.Model = "m-flash";
  start.models.Flash.BaseURL = base_url;
  start.models.Flash.APIKey = "k";
  tui::SessionServices svc;
  svc.startStream = agent::StartStream;
  svc.now = [] { return tui::WallClock::now(); };
  svc.cwd = [workspace] { return workspace; };
  tui::model session(std::move(start), std::move(svc));
  session.Update(term::WindowSizeMsg{120, 40});

  int in[2];
  if (pipe(in) != 0) {
    out.error = "pipe failed";
    return out;
  }
  const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
  headless_detail::TimedTurn turn(session, out, draw);
  {
    term::ProgramOptions o;
    o.input_fd = in[0];
    o.output_fd = sink;
    o.manage_terminal = false;
    o.width = 120;
    o.height = 40;
    term::Program p(turn, o);
    base::Status st = p.Run();
    if (!st.ok()) out.error = st.error().Message();
  }
  close(in[1]);
  close(in[0]);
  close(sink);
  return out;
}

}  // namespace mivra::testing
