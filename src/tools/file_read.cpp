#include "tools/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fd.h"

namespace mivra::tools {
namespace {

// Opens path for reading (following links) and checks that it is a regular
// file; the descriptor is back in blocking mode.
base::Result<base::UniqueFd> openRegularForRead(const std::string& path) {
  base::UniqueFd f(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (f.Get() < 0) return base::ErrnoError("open " + path, errno);
  struct stat st;
  if (fstat(f.Get(), &st) != 0) return base::ErrnoError("stat " + path, errno);
  if (!S_ISREG(st.st_mode)) return base::Error("read " + path + ": not a regular file");
  int flags = fcntl(f.Get(), F_GETFL);
  if (flags >= 0) fcntl(f.Get(), F_SETFL, flags & ~O_NONBLOCK);
  return f;
}

}  // namespace

base::Result<std::string> ReadRegularFile(const std::string& path, int64_t max_bytes) {
  base::UniqueFd f = MIVRA_TRY(openRegularForRead(path));
  struct stat st;
  if (fstat(f.Get(), &st) != 0) return base::ErrnoError("stat " + path, errno);
  if (st.st_size > max_bytes) return base::Error("read " + path + ": file too large");
  std::string out;
  out.resize(static_cast<size_t>(st.st_size));
  size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      // The file may have grown since fstat; keep reading up to the cap.
      if (static_cast<int64_t>(out.size()) > max_bytes) break;
      out.resize(std::min<size_t>(out.size() + 65536, static_cast<size_t>(max_bytes) + 1));
    }
    ssize_t n = read(f.Get(), out.data() + have, out.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::ErrnoError("read " + path, errno);
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  if (static_cast<int64_t>(have) > max_bytes) return base::Error("read " + path + ": file too large");
  out.resize(have);
  return out;
}

}  // namespace mivra::tools
