/*
 * Takes the device answer from the file mode fstat reports, so a pipe or regular file gives false,
 * and drains input through base::ReadAll.
 */
#include "platform/stdin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fd.h"

namespace mivra::platform {

base::Result<bool> IsCharDevice(int fd) {
  struct stat sb;
  if (::fstat(fd, &sb) != 0) return base::ErrnoError("fstat", errno);
  return S_ISCHR(sb.st_mode);
}

base::Result<bool> StdinIsCharDevice() { return IsCharDevice(STDIN_FILENO); }

base::Result<std::string> ReadAllStdin() { return base::ReadAll(STDIN_FILENO); }

}  // namespace mivra::platform
