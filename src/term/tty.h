#pragma once
// The controlling terminal: raw mode, its size, and restoring it when the
// process dies of a signal. POSIX.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/wake_pipe.h"

namespace mivra::term {

// Puts a terminal into raw mode for its lifetime: no echo, no line editing,
// no signals from keys (Ctrl+C and Ctrl+V arrive as keys), no CR-to-LF
// translation (Enter arrives as CR, Ctrl+J as LF). Restores the saved modes
// on destruction. Owned by the event-loop thread.
class RawMode {
 public:
  static base::Result<RawMode> Enable(int fd);
  RawMode(RawMode&& other) noexcept;
  RawMode& operator=(RawMode&&) = delete;
  ~RawMode();

 private:
  explicit RawMode(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Everything a full-screen session may have switched on, switched off:
// synchronized output, mouse reporting, bracketed paste, attributes, the
// cursor's shape and colour (the terminal's own back), the hidden cursor and
// the alternate screen.
inline constexpr std::string_view kRestoreAllModes =
    "\x1b[?2026l\x1b[?1002l\x1b[?1006l\x1b[?2004l\x1b[0m\x1b[0 q\x1b]112\x07\x1b[?25h\x1b[?1049l";

// Leaves a small process behind, the guard, as the parent of the session:
// the child returns and runs the program; the guard waits for it. The
// session dies with its guard (a parent-death hang-up), and the guard ends
// whatever the session left (it adopts the session's orphans and, once the
// session is gone, kills every process it holds). When the session died of
// a signal no handler can see (SIGKILL, a stack overflow on a thread with no
// signal stack), the guard writes kRestoreAllModes to out_fd, puts back the
// modes tty_fd had, and leaves with status 128 + the signal; a normal exit's
// status is passed on as it is. Termination and hang-up are passed on to the
// session, and so are interrupt and quit when someone sent them (the
// keyboard's reach the session itself). A stopped session stops the guard
// too, with the terminal restored, and both go on together. Call before any
// thread starts; does nothing when tty_fd is not a terminal or the fork
// fails.
void GuardTerminalFromCrashes(int tty_fd, int out_fd);

// Rows and columns of the terminal on fd, or an error when fd is not one.
struct TermSize {
  int width = 0;
  int height = 0;
};
base::Result<TermSize> TerminalSize(int fd);

// On SIGTERM, SIGHUP, SIGINT, SIGQUIT and the fatal signals, writes
// restore_bytes to out_fd and restores the terminal modes saved by the live
// RawMode, then dies of the signal as it would have. Later calls replace the
// bytes (each is copied into a fixed buffer; at most 255 bytes are kept).
void InstallRestoreOnSignals(int out_fd, const std::string& restore_bytes);
void RemoveRestoreOnSignals();

// From now on the restore above leaves sigs alone (their owner,
// NotifyQuitSignals, leaves through an orderly exit that restores the
// terminal itself).
void LeaveQuitSignalsToTheirOwner(const std::vector<int>& sigs);

// Writes bytes to fd without ever waiting past bound, also when the reader
// at the other end stopped reading; true when all were written.
bool WriteWithin(int fd, std::string_view bytes, std::chrono::milliseconds bound);

// What the signal-time restore does, done now from an ordinary thread and
// within bound: for an exit that cannot wait for the event loop to restore
// the terminal. Modes the loop already put back are not touched again.
void RestoreTerminalWithin(std::chrono::milliseconds bound);

// A pipe that is woken on every SIGWINCH (created once per process, never
// destroyed), or null when it cannot be made. Its reader drains it.
const base::WakePipe* WindowChangePipe();

// The same for SIGCONT: the program goes on after a stop, during which its
// guard gave the terminal back to the shell.
const base::WakePipe* ContinuePipe();

}  // namespace mivra::term
