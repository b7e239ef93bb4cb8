/*
 * Gives descriptors one owner and loops over the raw system calls until they finish or truly fail.
 * Failures come back as errors that keep errno, so callers can wrap them under their own context.
 */
#include "base/fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace mivra::base {

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

// Moves fd to a number of at least 3, keeping it close-on-exec.
Result<UniqueFd> aboveStdio(int fd) {
  // Owned from the start, so the low original is closed on return, even when the duplication
  // fails.
  UniqueFd owned(fd);
  if (fd > 2) return owned;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return ErrnoError("pipe", errno);
  return UniqueFd(moved);
}

}  // namespace

Result<Pipe> MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return ErrnoError("pipe", errno);
  // Both ends get an owner before either result is checked; an early return then closes the other
  // end too.
  Result<UniqueFd> r = aboveStdio(fds[0]);
  Result<UniqueFd> w = aboveStdio(fds[1]);
  if (!r.ok()) return r.error();
  if (!w.ok()) return w.error();
  return Pipe{std::move(r).take(), std::move(w).take()};
}

Result<size_t> ReadSome(int fd, char* buf, size_t len) {
  for (;;) {
    ssize_t n = ::read(fd, buf, len);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return ErrnoError("read", errno);
  }
}

Result<std::string> ReadAll(int fd) {
  std::string out;
  char buf[16384];
  for (;;) {
    size_t n = MIVRA_TRY(ReadSome(fd, buf, sizeof buf));
    if (n == 0) return out;
    out.append(buf, n);
  }
}

Status WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoError("write", errno);
    }
    // After 4 of 10 bytes are written, the next round offers the remaining 6.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

Status SetNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  // F_SETFL replaces the whole set of flags, hence the read first.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return ErrnoError("fcntl", errno);
  return Ok();
}

}  // namespace mivra::base
