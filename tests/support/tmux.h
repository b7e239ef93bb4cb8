#pragma once
// A tmux server of a test's own for driving a full-screen program: typing,
// pasting, resizing, reading the screen back with capture-pane.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace mivra::testing {

// A loaded CI machine running a program under sanitizers can be slow to
// react; every wait polls up to this long.
inline constexpr auto kTmuxDeadline = std::chrono::seconds(60);

// A tmux server on a socket of its own in a private directory, so that
// nothing here touches a user's sessions; the server is killed and the
// directory removed when the object goes. The pane commands act on the
// session named by target.
class Tmux {
 public:
  explicit Tmux(std::string target = "demo");
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Runs one tmux command; returns its standard output, or "" after adding a
  // test failure.
  std::string Run(std::vector<std::string> args);
  std::string Screen();
  // Types text literally; keys are tmux key names ("Enter", "Escape", "C-c").
  void Type(const std::string& text);
  void Keys(std::vector<std::string> keys);

  // Polls the screen until pred holds or the deadline passes; returns whether
  // it held. The last screen seen is kept for failure messages.
  bool WaitFor(const std::function<bool(const std::string&)>& pred);
  bool WaitForText(const std::string& text);
  const std::string& Last() const { return last_; }

 private:
  std::string target_;
  std::filesystem::path dir_;
  std::string socket_;
  std::string last_;
};

// The screen's lines.
std::vector<std::string> Lines(const std::string& screen);

}  // namespace mivra::testing
