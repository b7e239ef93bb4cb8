#include "base/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <system_error>
#include <thread>

#include "base/guarded.h"
#include "base/process_gate.h"

extern char** environ;

namespace mivra::base {

// ---- exit states ----

ExitState ExitState::Exited(int code) {
  ExitState s;
  s.code_ = code;
  return s;
}

ExitState ExitState::Signaled(int signo, bool core_dumped) {
  ExitState s;
  s.signal_ = signo;
  s.core_ = core_dumped;
  return s;
}

ExitState ExitState::FromWaitStatus(int wait_status) {
  if (WIFSIGNALED(wait_status)) return Signaled(WTERMSIG(wait_status), WCOREDUMP(wait_status));
  return Exited(WEXITSTATUS(wait_status));
}

std::string SignalName(int signo) {
  const char* desc = ::sigdescr_np(signo);
  if (desc == nullptr) return "signal " + std::to_string(signo);
  std::string name = desc;
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

std::string ExitState::String() const {
  if (signal_ == 0) return "exit status " + std::to_string(code_);
  std::string text = "signal: " + SignalName(signal_);
  if (core_) text += " (core dumped)";
  return text;
}

Status ExitState::Err() const {
  if (Success()) return Ok();
  return Error(String());
}

// ---- shared state and the waiter thread ----

namespace detail {

// What the waiter thread and every handle share.
struct ProcFields {
  // While !reaped the child's pid cannot be reused, so it is safe to signal;
  // the waiter reaps only while holding the lock.
  bool reaped = false;
  // Set once the group was seen empty, so a later kill never reaches a
  // stranger's group that reused the number.
  bool group_gone = false;
  ExitState state;
  UniqueFd in, out, err;
};

struct ProcState {
  pid_t pid = 0;  // pid and pgid: set before the state is shared, then fixed
  pid_t pgid = 0;
  Guarded<ProcFields> fields;
  std::condition_variable cv;  // signals reaped

  void wake() {
    { auto f = fields.Lock(); }
    cv.notify_all();
  }
};

}  // namespace detail

namespace {

using detail::ProcFields;
using detail::ProcState;

// Waits without reaping, then reaps under the lock, so KillTree never signals
// a pid that could already belong to someone else.
void waitAndReap(const std::shared_ptr<ProcState>& st) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(st->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    auto f = st->fields.Lock();
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(st->pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    // Only lost when someone else reaped our child (SIGCHLD ignored): report
    // it as a kill rather than as success.
    f->state = r == st->pid ? ExitState::FromWaitStatus(status) : ExitState::Signaled(SIGKILL);
    f->reaped = true;
  }
  st->cv.notify_all();
}

// ---- spawn ----

std::string envKey(std::string_view entry) { return std::string(entry.substr(0, entry.find('='))); }

std::vector<char*> cStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (std::string& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// RAII for the two posix_spawn attribute objects.
struct SpawnAttrs {
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  SpawnAttrs() {
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
  }
  ~SpawnAttrs() {
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
  }
  SpawnAttrs(const SpawnAttrs&) = delete;
  SpawnAttrs& operator=(const SpawnAttrs&) = delete;
};

// The child's ends of its pipes; closed in the parent once the child runs.
struct ChildEnds {
  UniqueFd in, out, err;
};

Status makePipes(const SpawnOptions& opts, ProcFields& st, ChildEnds& child) {
  if (opts.stdin_from == StdinFrom::kPipe) {
    Pipe p = MIVRA_TRY(MakePipe());
    st.in = std::move(p.write);
    child.in = std::move(p.read);
  }
  if (opts.output != OutputTo::kNull) {
    Pipe p = MIVRA_TRY(MakePipe());
    st.out = std::move(p.read);
    child.out = std::move(p.write);
  }
  if (opts.output == OutputTo::kSeparate) {
    Pipe p = MIVRA_TRY(MakePipe());
    st.err = std::move(p.read);
    child.err = std::move(p.write);
  }
  return Ok();
}

void stdioActions(posix_spawn_file_actions_t* fa, const SpawnOptions& opts, const ChildEnds& child) {
  if (child.in) {
    posix_spawn_file_actions_adddup2(fa, child.in.Get(), 0);
  } else {
    posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0);
  }
  if (child.out) {
    posix_spawn_file_actions_adddup2(fa, child.out.Get(), 1);
  } else {
    posix_spawn_file_actions_addopen(fa, 1, "/dev/null", O_WRONLY, 0);
  }
  if (child.err) {
    posix_spawn_file_actions_adddup2(fa, child.err.Get(), 2);
  } else if (opts.output == OutputTo::kJoint) {
    posix_spawn_file_actions_adddup2(fa, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(fa, 2, "/dev/null", O_WRONLY, 0);
  }
  // Anything above stdio that was opened without close-on-exec (by a library,
  // or inherited from our own parent) stays out of the child as well.
  posix_spawn_file_actions_addclosefrom_np(fa, 3);
}

void signalAttrs(posix_spawnattr_t* attr) {
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // The program ignores SIGPIPE; an ignored signal survives exec, a handled
  // one does not, so only the ignored ones need resetting.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(attr, &none);
  posix_spawnattr_setsigdefault(attr, &defaults);
  // A session of its own: the child leads its own process group, so the group
  // kill still reaches its tree, and it has no controlling terminal, so a
  // prompt on /dev/tty fails at once instead of stopping the child for good.
  // (With SETSID, SETPGROUP would fail: a session leader cannot change group.)
  posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

bool holdsNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// The child gets C strings, which end at the first NUL: a text holding one
// would reach it cut short, so it is refused instead.
Status checkNoNul(const SpawnOptions& opts) {
  const auto any = [](const std::vector<std::string>& v) { return std::any_of(v.begin(), v.end(), holdsNul); };
  if (any(opts.argv) || (opts.env && any(*opts.env)) || any(opts.env_set) || holdsNul(opts.dir)) {
    return ErrnoError("start", EINVAL);
  }
  return Ok();
}

Result<std::string> resolveProgram(const SpawnOptions& opts) {
  if (opts.argv.empty() || opts.argv[0].empty()) return Error("start: empty command");
  // A path is left to exec, which resolves a relative one after the change
  // to `dir`, as the caller means it.
  if (opts.argv[0].find('/') != std::string::npos) return opts.argv[0];
  return LookPath(opts.argv[0]);
}

Status checkDir(const std::string& dir) {
  if (dir.empty()) return Ok();
  struct stat sb;
  if (::stat(dir.c_str(), &sb) != 0) return ErrnoError("chdir " + dir, errno);
  if (!S_ISDIR(sb.st_mode)) return ErrnoError("chdir " + dir, ENOTDIR);
  return Ok();
}

// The waiter is detached: it holds the state until the child is reaped, even
// after every handle is gone, and ends right after.
Status startWaiter(const std::shared_ptr<ProcState>& st) {
  try {
    std::thread([st] { waitAndReap(st); }).detach();
    return Ok();
  } catch (const std::system_error& e) {
    // Without a waiter nobody would reap the child: end it here instead.
    ::kill(st->pid, SIGKILL);
    waitAndReap(st);
    return Error(std::string("start: waiter thread: ") + e.what());
  }
}

}  // namespace

std::vector<std::string> ChildEnvironment(const SpawnOptions& opts) {
  std::vector<std::string> env;
  if (opts.env) {
    env = *opts.env;
  } else {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  }
  for (const std::string& kv : opts.env_set) {
    std::string key = envKey(kv);
    bool replaced = false;
    for (std::string& e : env) {
      if (envKey(e) == key) {
        e = kv;
        replaced = true;
      }
    }
    if (!replaced) env.push_back(kv);
  }
  return env;
}

Result<Process> Spawn(const SpawnOptions& opts) {
  bool refused = false;
  const auto gate = EnterStartGate(opts.for_exit, refused);
  if (refused) return Error("start: the program is exiting");
  MIVRA_TRY(checkNoNul(opts));
  std::string path = MIVRA_TRY(resolveProgram(opts));
  MIVRA_TRY(checkDir(opts.dir));
  auto st = std::make_shared<ProcState>();
  ChildEnds child;
  MIVRA_TRY(makePipes(opts, *st->fields.Lock(), child));

  SpawnAttrs sa;
  stdioActions(&sa.fa, opts, child);
  if (!opts.dir.empty()) posix_spawn_file_actions_addchdir_np(&sa.fa, opts.dir.c_str());
  signalAttrs(&sa.attr);

  std::vector<std::string> argv = opts.argv;
  std::vector<std::string> env = ChildEnvironment(opts);
  if (opts.outlives_program) env.emplace_back(kOutlivesProgramMarker);
  std::vector<char*> cargv = cStrings(argv);
  std::vector<char*> cenv = cStrings(env);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path.c_str(), &sa.fa, &sa.attr, cargv.data(), cenv.data());
  if (rc != 0) return ErrnoError("start " + path, rc);

  st->pid = pid;
  st->pgid = pid;
  MIVRA_TRY(startWaiter(st));
  return Process(st);
}

// ---- the handle ----

int Process::Pid() const { return st_->pid; }
int Process::Pgid() const { return st_->pgid; }

UniqueFd Process::TakeStdin() {
  return std::move(st_->fields.Lock()->in);
}
UniqueFd Process::TakeStdout() {
  return std::move(st_->fields.Lock()->out);
}
UniqueFd Process::TakeStderr() {
  return std::move(st_->fields.Lock()->err);
}

std::optional<ExitState> Process::TryWait() const {
  auto f = st_->fields.Lock();
  if (!f->reaped) return std::nullopt;
  return f->state;
}

ExitState Process::Wait() const {
  auto f = st_->fields.Lock();
  f.Wait(st_->cv, [](const ProcFields& g) { return g.reaped; });
  return f->state;
}

std::optional<ExitState> Process::WaitFor(Clock::duration d) const {
  auto f = st_->fields.Lock();
  if (!f.WaitFor(st_->cv, d, [](const ProcFields& g) { return g.reaped; })) return std::nullopt;
  return f->state;
}

Result<ExitState> Process::Wait(const Context& ctx) const {
  std::shared_ptr<ProcState> st = st_;
  Subscription sub = ctx.OnDone([st] { st->wake(); });
  auto f = st->fields.Lock();
  f.Wait(st->cv, [&](const ProcFields& g) { return g.reaped || ctx.Done(); });
  if (f->reaped) return f->state;
  return *ctx.Err();
}

Status Process::signalTree(int signo) const {
  auto f = st_->fields.Lock();
  int group_err = 0;
  if (!f->group_gone && ::killpg(st_->pgid, signo) != 0) {
    if (errno == ESRCH) {
      f->group_gone = true;
    } else {
      group_err = errno;
    }
  }
  if (!f->reaped && ::kill(st_->pid, signo) != 0 && errno != ESRCH) return ErrnoError("kill", errno);
  if (group_err != 0 && f->reaped) return ErrnoError("kill process group", group_err);
  return Ok();
}

Status Process::KillTree() const { return signalTree(SIGKILL); }
Status Process::InterruptTree() const { return signalTree(SIGINT); }

}  // namespace mivra::base
