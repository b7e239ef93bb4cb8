#pragma once
// The script's log() lines on their way into the run's text: bursts are
// written as one piece instead of a message a line, and past a cap the
// lines are counted instead of kept, so a script logging a million lines
// neither floods the session nor fills its memory.
//
// Threads: add() comes from the script's thread, flush() also from the
// workers of a parallel() batch; mu_ guards everything below it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace mivra::workflow {

inline constexpr size_t kMaxShownLogLines = 2000;
inline constexpr size_t kMaxShownLogBytes = size_t{256} << 10;

class LogLines {
 public:
  using Sink = std::function<void(const std::string&)>;
  explicit LogLines(const Sink& sink) : sink_(sink) {}
  ~LogLines() { finish(); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  // One log() line. Written at once after a quiet spell, else gathered until
  // the burst pauses, the run calls out, or it ends.
  void add(const std::string& line);
  // Writes what is gathered; called before anything else reaches the sink.
  void flush();
  // Flushes and says how many lines were left out, once.
  void finish();

 private:
  void flushLocked();

  const Sink& sink_;
  std::mutex mu_;
  std::string pending_;
  size_t shown_ = 0, shownBytes_ = 0, dropped_ = 0;
  bool finished_ = false;
  std::chrono::steady_clock::time_point lastFlush_{};
};

}  // namespace mivra::workflow
