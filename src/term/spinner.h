#pragma once
// A spinner: a cycle of frames advanced by its own tick messages.
// Owned by the event-loop thread; ids come from a process-wide counter, so
// spinners made on any thread never take each other's ticks.

#include <chrono>
#include <string>
#include <vector>

#include "term/cmd.h"
#include "term/style.h"

namespace mivra::term {

struct SpinnerTickMsg {
  int id = 0;
  int tag = 0;
};

class Spinner {
 public:
  Spinner();
  std::vector<std::string> frames = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
  std::chrono::milliseconds interval{100};
  Style style;

  // The command that delivers the next tick; start the spinner with it.
  Cmd Tick() const;
  // Advances on this spinner's own current tick and returns the next tick's
  // command; other messages (and stale ticks) return no command.
  Cmd Update(const Msg& msg);
  std::string View() const;
  int id() const { return id_; }

 private:
  int id_;
  int tag_ = 0;
  size_t frame_ = 0;
};

}  // namespace mivra::term
