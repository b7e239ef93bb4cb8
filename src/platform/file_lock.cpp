/*
 * Takes an exclusive flock without waiting and ties it to the descriptor the returned object owns.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace mivra::platform {

base::Result<std::optional<FileLock>> FileLock::TryAcquire(const std::string& path) {
  // O_NOFOLLOW makes the open fail when the last part of path is a symbolic link.
  base::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return base::ErrnoError("open " + path, errno);
  while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Held elsewhere is an ordinary answer, not an error.
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    return base::ErrnoError("lock " + path, errno);
  }
  return std::optional<FileLock>(FileLock(std::move(fd)));
}

}  // namespace mivra::platform
