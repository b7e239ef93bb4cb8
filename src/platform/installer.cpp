/*
 * Runs an installer script through the shell and waits for it, and builds the matching command
 * lines as text. RunInstaller ignores the terminal's interrupt signals first, then spawns the
 * child with default signal handling, and turns its wait status into the result. The signal
 * handlers are put back when it returns, on errors too.
 */
#include "platform/installer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "base/process.h"
#include "base/text.h"

namespace mivra::platform {

namespace {

constexpr const char* kShell = "/bin/sh";

// SIGINT and SIGQUIT ignored for the scope; the previous handlers put back.
class IgnoreTerminalSignals {
 public:
  IgnoreTerminalSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &savedInt_);
    ::sigaction(SIGQUIT, &ignore, &savedQuit_);
  }
  ~IgnoreTerminalSignals() {
    ::sigaction(SIGINT, &savedInt_, nullptr);
    ::sigaction(SIGQUIT, &savedQuit_, nullptr);
  }
  IgnoreTerminalSignals(const IgnoreTerminalSignals&) = delete;
  IgnoreTerminalSignals& operator=(const IgnoreTerminalSignals&) = delete;

 private:
  struct sigaction savedInt_ {};
  struct sigaction savedQuit_ {};
};

// Builds the null-terminated pointer array that posix_spawn expects. The pointers lead into v's
// strings, so v must stay alive and unchanged while the array is in use.
std::vector<char*> cStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (std::string& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The child starts with default dispositions and an empty mask, whatever the
// program ignores or blocks.
base::Result<pid_t> spawnShell(std::vector<std::string> argv, std::vector<std::string> env) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec, so without this reset the installer would inherit
  // the ignored SIGINT and SIGQUIT and Ctrl+C would not stop it.
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // The mask and the default set take effect only when their flags are given here.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> cargv = cStrings(argv);
  std::vector<char*> cenv = cStrings(env);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, kShell, nullptr, &attr, cargv.data(), cenv.data());
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, so rc is used and not errno.
  if (rc != 0) return base::ErrnoError(std::string("start ") + kShell, rc);
  return pid;
}

}  // namespace

std::string InstallerCommandLine(std::string_view scriptPath, const std::vector<std::string>& envSet) {
  std::string line;
  // Entries "A=1" and "B=2" with script x.sh give "A=1 B=2 /bin/sh x.sh".
  for (const std::string& kv : envSet) line += kv + " ";
  return line + kShell + " " + std::string(scriptPath);
}

base::Status RunInstaller(const std::string& scriptPath, const std::vector<std::string>& envSet) {
  base::SpawnOptions opts;
  opts.env_set = envSet;
  // Ignored from before the start, so that a Ctrl+C at any moment reaches only the installer.
  IgnoreTerminalSignals ignoring;
  const pid_t pid = MIVRA_TRY(spawnShell({kShell, scriptPath}, base::ChildEnvironment(opts)));
  int status = 0;
  // A signal handled by the program can interrupt the wait while the installer still runs, so
  // EINTR waits again.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return base::ErrnoError("wait for installer", errno);
  }
  return base::ExitState::FromWaitStatus(status).Err();
}

std::string WindowsInstallerCommandLine(std::string_view scriptPath, bool gitee) {
  // Inside a single-quoted PowerShell string only ' needs doubling.
  std::string command = gitee ? "$env:SOURCE='gitee'; " : "";
  // A path such as C:\it's\a.ps1 becomes & 'C:\it''s\a.ps1'; the & makes PowerShell run the quoted
  // string as a command.
  command += "& '" + base::ReplaceAll(scriptPath, "'", "''") + "'";
  return "powershell -NoProfile -Command \"" + command + "\"";
}

}  // namespace mivra::platform
