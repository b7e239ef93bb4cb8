#pragma once
// Child processes. Each child leads its own session and process group, with
// no controlling terminal; it starts with an empty signal mask and default
// SIGPIPE, gets only the descriptors it is handed (0, 1, 2), and is reaped by a
// waiter thread of its own, so no zombie is left whether or not anyone waits.
// Nothing here changes the program's own working directory, signal handlers or
// SIGCHLD disposition.
//
// The program must ignore SIGPIPE (term::IgnoreBrokenPipe) so that writing
// to a child that stopped reading gives EPIPE instead of ending the program.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/fd.h"
#include "base/result.h"

namespace mivra::base {

namespace detail {
struct ProcState;
}

// How a child ended.
class ExitState {
 public:
  static ExitState Exited(int code);
  static ExitState Signaled(int signo, bool core_dumped = false);
  static ExitState FromWaitStatus(int wait_status);

  bool Success() const { return signal_ == 0 && code_ == 0; }
  // The exit code; -1 when a signal ended the child.
  int ExitCode() const { return code_; }
  // The signal that ended the child, or 0.
  int Signal() const { return signal_; }
  bool CoreDumped() const { return core_; }

  // "exit status 1", "signal: killed", "signal: terminated",
  // "signal: segmentation fault (core dumped)".
  std::string String() const;
  // Ok on exit 0, otherwise an Error whose text is String().
  Status Err() const;

 private:
  int code_ = -1;
  int signal_ = 0;
  bool core_ = false;
};

// "signal: <name>" uses these lower-case names ("interrupt", "killed").
std::string SignalName(int signo);

enum class StdinFrom { kNull, kPipe };

enum class OutputTo {
  kNull,      // both to /dev/null
  kJoint,     // stdout and stderr share one pipe, in order of arrival (TakeStdout)
  kSeparate,  // a pipe each (TakeStdout, TakeStderr)
  kStdout,    // stdout to a pipe, stderr to /dev/null
};

struct SpawnOptions {
  // argv[0] without a "/" is looked up in the program's $PATH (LookPath);
  // with one, it is used as given (relative to `dir` when relative).
  std::vector<std::string> argv;
  // Working directory; empty means the program's own.
  std::string dir;
  // "KEY=VALUE" entries that replace the environment; nullopt inherits it.
  std::optional<std::vector<std::string>> env;
  // "KEY=VALUE" entries set over the inherited or replacing environment.
  std::vector<std::string> env_set;
  StdinFrom stdin_from = StdinFrom::kNull;
  OutputTo output = OutputTo::kNull;
  // A process meant to outlive the program (a clipboard owner serving what
  // was copied): the exit's sweep leaves it and whatever it forks alone.
  bool outlives_program = false;
  // A start the exit itself makes (removing the sandbox container): allowed
  // after StopStartingProcesses.
  bool for_exit = false;
};

// A started child. Copies share it; every member is safe from any thread.
// Dropping every copy neither kills the child nor leaves a zombie: its waiter
// thread reaps it whenever it ends.
class Process {
 public:
  int Pid() const;
  // The child's process group (its own pid). Kept after the child is reaped,
  // so the group can still be killed while grandchildren live on.
  int Pgid() const;

  // The parent's pipe ends; each can be taken once (later calls give none).
  // With OutputTo::kJoint both streams come from TakeStdout.
  UniqueFd TakeStdin();
  UniqueFd TakeStdout();
  UniqueFd TakeStderr();

  // The exit state once the child has been reaped; never blocks.
  std::optional<ExitState> TryWait() const;
  ExitState Wait() const;
  // nullopt when d passed first.
  std::optional<ExitState> WaitFor(Clock::duration d) const;
  // The context's error when it ends first. The child is left running.
  Result<ExitState> Wait(const Context& ctx) const;

  // SIGKILL to the whole process group, and to the child itself if it left the
  // group and is not yet reaped. A tree that is already gone is not an error.
  Status KillTree() const;
  // SIGINT the same way: what a terminal sends its foreground group on Ctrl+C.
  Status InterruptTree() const;

 private:
  friend Result<Process> Spawn(const SpawnOptions& opts);
  explicit Process(std::shared_ptr<detail::ProcState> st) : st_(std::move(st)) {}
  Status signalTree(int signo) const;
  std::shared_ptr<detail::ProcState> st_;
};

// The environment a child of opts starts with: opts.env or the program's
// own, with each entry of opts.env_set replacing the entries of its name.
std::vector<std::string> ChildEnvironment(const SpawnOptions& opts);

// A NUL byte in argv, the environment or the directory is refused with
// "start: invalid argument" before anything is looked up or started. After
// StopStartingProcesses every start but the exit's own is refused.
Result<Process> Spawn(const SpawnOptions& opts);

// The program is leaving: from now on Spawn starts nothing but what the exit
// itself needs. Returns once every start already under way has its process,
// so that a sweep made afterwards finds them all. Any thread; idempotent.
void StopStartingProcesses();

// SIGKILL to every process descended from this one and to the process group
// of each (their own: children lead groups of their own), repeated while any
// is found and until bound has passed. Those started with outlives_program,
// and their offspring, are left. Reads /proc; safe in a single-threaded
// child of fork.
void KillDescendants(Clock::duration bound);

// Whether any start has passed Spawn's gate in this process (one still under
// way included): without one, the program has no child for a sweep to find.
bool AnyProcessStarted();

// Output of a run to its end.
struct Captured {
  std::string out;  // stdout, or stdout and stderr together for kJoint
  std::string err;  // stderr for kSeparate
  ExitState state;
  // Ok; the exit error ("exit status 2"); or the context's error when the
  // context ended the run (then the tree was killed and `state` says so).
  Status status;
};

// Runs to the end, writing `input` to stdin (then closing it) and collecting
// output. OutputTo::kNull is taken as kJoint. When ctx ends first, the whole
// tree is killed and what was read so far is kept. Only a failure to start is
// an Error. The run lasts until the child exits and its output pipes close, so
// a grandchild that keeps a pipe open holds it until ctx ends.
Result<Captured> Capture(const Context& ctx, SpawnOptions opts, std::string_view input = {});
Result<Captured> Capture(Clock::duration timeout, SpawnOptions opts, std::string_view input = {});

// The path of an executable: `name` itself when it contains "/", otherwise the
// first match in the directories of $PATH (`path_list` when given). A match
// found through a relative $PATH entry is refused, so a command never runs
// from whatever directory the program happens to be in.
Result<std::string> LookPath(std::string_view name);
Result<std::string> LookPath(std::string_view name, std::string_view path_list);

}  // namespace mivra::base
