#include "term/tty.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>

namespace mivra::term {
namespace {

// Written by the owning thread before handlers are installed, read by signal
// handlers: plain storage, no locks (handlers may not take them).
struct SavedState {
  termios modes{};
  int tty_fd = -1;
  volatile sig_atomic_t have_modes = 0;
  int out_fd = -1;
  char restore[256] = {};
  volatile sig_atomic_t restore_len = 0;
};
SavedState g_saved;

const int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Set once, before the quit signals get their own handler; read by the
// thread that installs the restore.
std::atomic<bool> g_quit_owned{false};

bool restoreTakes(int sig) { return !(g_quit_owned.load() && (sig == SIGHUP || sig == SIGTERM)); }

void restoreNow() {
  if (g_saved.restore_len > 0 && g_saved.out_fd >= 0) {
    ssize_t r = write(g_saved.out_fd, g_saved.restore, static_cast<size_t>(g_saved.restore_len));
    (void)r;
  }
  if (g_saved.have_modes) tcsetattr(g_saved.tty_fd, TCSAFLUSH, &g_saved.modes);
}

void restoreHandler(int sig) {
  int saved_errno = errno;
  restoreNow();
  signal(sig, SIG_DFL);
  errno = saved_errno;
  raise(sig);
}

struct sigaction g_previous[sizeof(kSignals) / sizeof(kSignals[0])];

// Made once and never destroyed: the handler may run while the program exits.
const base::WakePipe* g_winch = nullptr;

void winchHandler(int) { g_winch->Wake(); }

}  // namespace

base::Result<RawMode> RawMode::Enable(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return base::ErrnoError("tcgetattr", errno);
  g_saved.modes = t;
  g_saved.tty_fd = fd;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSAFLUSH, &t) != 0) return base::ErrnoError("tcsetattr", errno);
  g_saved.have_modes = 1;
  return RawMode(fd);
}

RawMode::RawMode(RawMode&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

RawMode::~RawMode() {
  if (fd_ < 0) return;
  g_saved.have_modes = 0;
  tcsetattr(fd_, TCSAFLUSH, &g_saved.modes);
}

base::Result<TermSize> TerminalSize(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return base::ErrnoError("terminal size", errno);
  if (ws.ws_col == 0 || ws.ws_row == 0) return base::Error("terminal size: unknown");
  return TermSize{ws.ws_col, ws.ws_row};
}

void InstallRestoreOnSignals(int out_fd, const std::string& restore_bytes) {
  g_saved.restore_len = 0;
  size_t n = std::min(restore_bytes.size(), sizeof(g_saved.restore) - 1);
  std::memcpy(g_saved.restore, restore_bytes.data(), n);
  g_saved.out_fd = out_fd;
  g_saved.restore_len = static_cast<sig_atomic_t>(n);
  struct sigaction sa {};
  sa.sa_handler = restoreHandler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (restoreTakes(kSignals[i])) sigaction(kSignals[i], &sa, &g_previous[i]);
  }
}

void RemoveRestoreOnSignals() {
  g_saved.restore_len = 0;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (restoreTakes(kSignals[i])) sigaction(kSignals[i], &g_previous[i], nullptr);
  }
}

void LeaveQuitSignalsToTheirOwner() { g_quit_owned.store(true); }

void RestoreTerminalNow() { restoreNow(); }

namespace {

volatile sig_atomic_t g_guarded_child = 0;

void forwardToChild(int sig) {
  if (g_guarded_child > 0) kill(static_cast<pid_t>(g_guarded_child), sig);
}

[[noreturn]] void guardUntilChildEnds(pid_t child, int tty_fd, int out_fd, const termios& modes) {
  g_guarded_child = child;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = forwardToChild;
  sigaction(SIGTERM, &sa, nullptr);
  sa.sa_handler = SIG_IGN;
  for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTSTP, SIGTTOU, SIGTTIN, SIGPIPE}) sigaction(sig, &sa, nullptr);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) _exit(1);
  }
  if (!WIFSIGNALED(status)) _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
  ssize_t r = write(out_fd, kRestoreAllModes.data(), kRestoreAllModes.size());
  (void)r;
  tcsetattr(tty_fd, TCSAFLUSH, &modes);
  _exit(128 + WTERMSIG(status));
}

}  // namespace

void GuardTerminalFromCrashes(int tty_fd, int out_fd) {
  termios modes{};
  if (!isatty(tty_fd) || tcgetattr(tty_fd, &modes) != 0) return;
  const pid_t child = fork();
  if (child <= 0) return;  // the child, or no guard
  guardUntilChildEnds(child, tty_fd, out_fd, modes);
}

const base::WakePipe* WindowChangePipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    base::Result<base::WakePipe> p = base::WakePipe::Make();
    if (!p.ok()) return;
    g_winch = new base::WakePipe(std::move(p).take());
    struct sigaction sa {};
    sa.sa_handler = winchHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, nullptr);
  });
  return g_winch;
}

}  // namespace mivra::term
