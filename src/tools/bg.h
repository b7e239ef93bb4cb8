#pragma once
// Background processes of the Bash tool: the output buffer every command
// writes into, the process-wide registry of handed-over and background
// commands, and the timings of the hand-off.
//
// Every type here is shared between the executor threads (the main turn,
// sub-agents, workflow agents), the copy task of each command and its
// watcher; each guards its own state with its own lock, and no two of these
// locks are ever held together.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/process.h"

namespace mivra::tools {

// A command's output: the last kMaxBytes bytes written, cut at a UTF-8
// character boundary so that the kept text never starts inside a character.
class LockedBuffer {
 public:
  static constexpr size_t kMaxBytes = 262144;

  // Always takes the whole input.
  void Write(std::string_view bytes);
  // The whole content; the buffer is empty afterwards.
  std::string Drain();

 private:
  std::mutex mu_;
  std::string b_;
};

// Closed by a command's copy task once its output pipe has reached end of
// stream, that is once every holder of the write end has closed it.
class PipeDone {
 public:
  void Close();
  void Wait() const;
  // True when closed within d.
  bool WaitFor(base::Clock::duration d) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool closed_ = false;
};

// Hand-off timings; tests shorten them.
struct CommandTimings {
  std::chrono::milliseconds handoff{15000};   // foreground run before the hand-off
  std::chrono::milliseconds drain{200};       // wait for the pipe after the exit
  std::chrono::milliseconds removal{300000};  // registry life after done
};
CommandTimings CurrentCommandTimings();
void SetCommandTimings(const CommandTimings& t);

// The exit result of a process: none for exit code 0.
using ExitResult = std::optional<base::ExitState>;
ExitResult exitResultOf(const base::ExitState& st);

// One registered process. The copy task writes buf; the watcher sets the
// exit fields once the process has exited and its pipe has closed.
class BgProc {
 public:
  BgProc(std::string id, base::Process proc, std::shared_ptr<LockedBuffer> buf, base::Clock::time_point started)
      : id_(std::move(id)), proc_(std::move(proc)), buf_(std::move(buf)), started_(started) {}

  const std::string& id() const { return id_; }
  const base::Process& proc() const { return proc_; }
  LockedBuffer& buf() { return *buf_; }

  void MarkDone(ExitResult exit);
  bool Done() const;
  // "[已退出] …" or "[运行中] …" for this process.
  std::string StatusLine() const;

 private:
  const std::string id_;
  const base::Process proc_;
  const std::shared_ptr<LockedBuffer> buf_;
  const base::Clock::time_point started_;
  mutable std::mutex mu_;
  bool done_ = false;
  ExitResult exit_;
};

// The process-wide table of background processes. Ids count up from
// "bash_1" and are never reused while the program runs.
class BgRegistry {
 public:
  static BgRegistry& Global();

  std::shared_ptr<BgProc> Register(base::Process proc, std::shared_ptr<LockedBuffer> buf,
                                   base::Clock::time_point started);
  std::shared_ptr<BgProc> Find(const std::string& id);
  // Removes exactly this entry; a stale removal of a removed id does nothing.
  void Remove(const std::shared_ptr<BgProc>& proc);
  // Kills the process tree of every entry still registered: the program
  // leaves no background command behind when it ends. From then on the
  // registry is closed: a process registered later (its start raced the
  // exit) is killed as it comes in. Returns the processes signalled, for
  // the caller to wait for.
  std::vector<base::Process> KillAll();

 private:
  std::mutex mu_;
  bool closed_ = false;  // guarded by mu_
  uint64_t counter_ = 0;
  std::map<std::string, std::shared_ptr<BgProc>> table_;
};

// Watches a registered process on a thread of its own: takes the exit result
// (the known one, or by waiting), waits for the end of its output, marks it
// done and removes it from the registry CurrentCommandTimings().removal later.
void startWatcher(std::shared_ptr<BgProc> proc, std::optional<ExitResult> known_exit,
                  std::shared_ptr<const PipeDone> pipe_done);

// Whole-second durations the way the status line writes them: 45s, 1m5s, 1h2m3s.
std::string formatSeconds(std::chrono::nanoseconds d);

}  // namespace mivra::tools
