// The guard: the process a shell or terminal sees, the session's parent. It
// outlives the session to restore the terminal and end what the session
// left, and it carries signals and stops between the shell and the session.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "base/process.h"
#include "term/tty.h"

namespace mivra::term {

namespace {

using namespace std::chrono_literals;

volatile sig_atomic_t g_guarded_child = 0;

// Interrupt and quit typed at the terminal reach the whole foreground group,
// the session included: passed on as well they would arrive twice.
void forwardToSession(int sig, siginfo_t* info, void*) {
  if (g_guarded_child <= 0) return;
  if ((sig == SIGINT || sig == SIGQUIT) && info != nullptr && info->si_code == SI_KERNEL) return;
  kill(static_cast<pid_t>(g_guarded_child), sig);
}

void installGuardHandlers() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  // Without SA_RESTART the guard's wait returns on every signal, so a handler
  // a runtime defers to its next call (ThreadSanitizer's does) runs at once;
  // the loop and the restore retry what a signal interrupts.
  sa.sa_flags = SA_SIGINFO;
  sa.sa_sigaction = forwardToSession;
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(sig, &sa, nullptr);
  struct sigaction ign {};
  sigemptyset(&ign.sa_mask);
  ign.sa_handler = SIG_IGN;
  for (int sig : {SIGTSTP, SIGTTOU, SIGTTIN, SIGPIPE}) sigaction(sig, &ign, nullptr);
}

// Never waits on the terminal: its reader may have stopped.
void restoreTerminal(int tty_fd, int out_fd, const termios& modes) {
  (void)WriteWithin(out_fd, kRestoreAllModes, 1000ms);
  while (tcsetattr(tty_fd, TCSANOW, &modes) != 0 && errno == EINTR) {
  }
  tcflush(tty_fd, TCIFLUSH);
}

// The session was stopped (SIGSTOP or SIGTSTP from outside; in raw mode no
// key stops it): the shell gets its terminal back and sees its job stop, as
// the guard stops too. Continued (the shell continues the whole group), the
// guard puts the session's modes back and makes sure the session goes on.
void followStop(pid_t child, int tty_fd, int out_fd, const termios& modes) {
  termios session{};
  const bool haveSession = tcgetattr(tty_fd, &session) == 0;
  restoreTerminal(tty_fd, out_fd, modes);
  raise(SIGSTOP);
  while (haveSession && tcsetattr(tty_fd, TCSANOW, &session) != 0 && errno == EINTR) {
  }
  kill(child, SIGCONT);
}

[[noreturn]] void guardUntilChildEnds(pid_t child, int tty_fd, int out_fd, const termios& modes) {
  g_guarded_child = child;
  installGuardHandlers();
  int status = 0;
  for (;;) {
    const pid_t pid = waitpid(-1, &status, WUNTRACED);
    if (pid < 0) {
      if (errno == EINTR) continue;
      _exit(1);
    }
    if (pid != child) continue;  // an orphan of the session, adopted and ended
    if (WIFSTOPPED(status)) {
      followStop(child, tty_fd, out_fd, modes);
      continue;
    }
    break;
  }
  g_guarded_child = 0;
  // Whatever the session left (killed outright, it ended nothing) was
  // adopted here: the session's commands end with it.
  base::KillDescendants(2s);
  if (!WIFSIGNALED(status)) _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
  restoreTerminal(tty_fd, out_fd, modes);
  _exit(128 + WTERMSIG(status));
}

}  // namespace

void GuardTerminalFromCrashes(int tty_fd, int out_fd) {
  termios modes{};
  if (!isatty(tty_fd) || tcgetattr(tty_fd, &modes) != 0) return;
  const pid_t guard = getpid();
  // Orphans of the session (a command's daemon, the children of a killed
  // command) come to the guard instead of init.
  const bool reaper = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  const pid_t child = fork();
  if (child < 0) {
    if (reaper) prctl(PR_SET_CHILD_SUBREAPER, 0);
    return;  // no guard
  }
  if (child == 0) {
    // The session dies with its guard, as with its terminal; a guard that
    // died before the request took hold is seen as a new parent.
    prctl(PR_SET_PDEATHSIG, SIGHUP);
    if (getppid() != guard) raise(SIGHUP);
    return;
  }
  guardUntilChildEnds(child, tty_fd, out_fd, modes);
}

}  // namespace mivra::term
