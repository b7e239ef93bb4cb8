#pragma once
// The controlling terminal: raw mode, its size, and restoring it when the
// process dies of a signal. POSIX.

#include <string>
#include <string_view>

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

// Leaves a small process behind to restore the terminal should this one die
// of a signal no handler can see (SIGKILL, a stack overflow on a thread with
// no signal stack). Forks: the child returns and runs the program; the
// parent waits for it, and when it died of a signal writes kRestoreAllModes
// to out_fd and puts back the modes tty_fd has now, then leaves with status
// 128 + the signal. A normal exit's status is passed on as it is. The parent
// passes SIGTERM on to the child and ignores keyboard signals and SIGHUP
// (a hang-up reaches the child itself). Call before any thread starts; does
// nothing when tty_fd is not a terminal or the fork fails.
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

// From now on the restore above leaves SIGHUP and SIGTERM alone (their owner,
// NotifyQuitSignals, leaves through an orderly exit that restores the
// terminal itself).
void LeaveQuitSignalsToTheirOwner();

// What the signal-time restore does, done now from an ordinary thread: for an
// exit that cannot wait for the event loop to restore the terminal.
void RestoreTerminalNow();

// A pipe that is woken on every SIGWINCH (created once per process, never
// destroyed), or null when it cannot be made. Its reader drains it.
const base::WakePipe* WindowChangePipe();

}  // namespace mivra::term
