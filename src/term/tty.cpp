#include "term/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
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

// The signals an orderly exit owns, one bit each; set before they get their
// own handler, read by the thread that installs the restore.
std::atomic<uint64_t> g_owned{0};

bool restoreTakes(int sig) { return (g_owned.load() & (uint64_t{1} << sig)) == 0; }

// Serializes the saved modes between the loop thread's RawMode and an exit
// restoring the terminal from another thread (signal handlers do not lock:
// they only run when the process dies of the signal).
std::mutex g_modes_mu;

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
  std::lock_guard lock(g_modes_mu);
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
  std::lock_guard lock(g_modes_mu);
  if (!g_saved.have_modes) return;  // an exit restored them already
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
  std::lock_guard lock(g_modes_mu);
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
  std::lock_guard lock(g_modes_mu);
  g_saved.restore_len = 0;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (restoreTakes(kSignals[i])) sigaction(kSignals[i], &g_previous[i], nullptr);
  }
}

void LeaveQuitSignalsToTheirOwner(const std::vector<int>& sigs) {
  uint64_t bits = 0;
  for (int sig : sigs) bits |= uint64_t{1} << sig;
  g_owned.fetch_or(bits);
}

bool WriteWithin(int fd, std::string_view bytes, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  // A terminal gets a descriptor of its own, non-blocking, so that neither
  // the shared descriptor's flags change nor a write can wait for a reader
  // that stopped. (Reopened, a file would be written from its start.)
  int own = -1;
  if (isatty(fd) == 1) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    own = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }
  // Otherwise a pipe takes what fits after POLLOUT (a page at least) without
  // waiting; so does a file.
  struct stat st {};
  const bool small =
      own < 0 && fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode));
  const int out = own >= 0 ? own : fd;
  bool done = bytes.empty();
  while (!done) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const size_t piece = small ? std::min<size_t>(bytes.size(), 512) : bytes.size();
    ssize_t n = ::write(out, bytes.data(), piece);
    if (n < 0 && errno != EINTR && errno != EAGAIN) break;
    if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
    done = bytes.empty();
  }
  if (own >= 0) ::close(own);
  return done;
}

void RestoreTerminalWithin(std::chrono::milliseconds bound) {
  std::lock_guard lock(g_modes_mu);
  if (g_saved.restore_len > 0 && g_saved.out_fd >= 0) {
    (void)WriteWithin(g_saved.out_fd, std::string_view(g_saved.restore, static_cast<size_t>(g_saved.restore_len)),
                      bound);
  }
  if (!g_saved.have_modes) return;
  g_saved.have_modes = 0;
  // Neither waits for output to drain: the reader may have stopped. Input
  // typed at the program is dropped, not left for the shell.
  tcsetattr(g_saved.tty_fd, TCSANOW, &g_saved.modes);
  tcflush(g_saved.tty_fd, TCIFLUSH);
}

namespace {

// A pipe woken on every sig, made once and never destroyed: the handler may
// run while the program exits.
const base::WakePipe* signalPipe(int sig, std::once_flag& once, const base::WakePipe*& pipe, void (*handler)(int)) {
  std::call_once(once, [&] {
    base::Result<base::WakePipe> p = base::WakePipe::Make();
    if (!p.ok()) return;
    pipe = new base::WakePipe(std::move(p).take());
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
  });
  return pipe;
}

const base::WakePipe* g_cont = nullptr;

void contHandler(int) { g_cont->Wake(); }

}  // namespace

const base::WakePipe* WindowChangePipe() {
  static std::once_flag once;
  return signalPipe(SIGWINCH, once, g_winch, winchHandler);
}

const base::WakePipe* ContinuePipe() {
  static std::once_flag once;
  return signalPipe(SIGCONT, once, g_cont, contHandler);
}

}  // namespace mivra::term
