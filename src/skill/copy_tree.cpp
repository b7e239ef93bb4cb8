// Copying a skill's files into the install directory.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/fd.h"
#include "base/files.h"
#include "base/paths.h"
#include "skill/install_internal.h"

namespace mivra::skill {

namespace fs = std::filesystem;

namespace {

base::Status copyBytes(int in, const std::string& from, int out, const std::string& to) {
  char buf[64 * 1024];
  for (;;) {
    const ssize_t r = ::read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return base::ErrnoError("read " + from, errno);
    if (r == 0) return base::Ok();
    MIVRA_TRY(writeAll(out, std::string_view(buf, static_cast<size_t>(r)), to));
  }
}

// The directory's entries, sorted by name.
base::Result<std::vector<fs::path>> sortedEntries(const std::string& dir) {
  std::error_code ec;
  std::vector<fs::path> out;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
  if (ec) return base::Error("open " + dir + ": " + ec.message());
  std::sort(out.begin(), out.end());
  return out;
}

// root is the canonical source; a link whose target lies outside it is left
// out, so that a skill folder cannot carry the user's keys or credentials
// into the install directory.
base::Status copyDir(const std::string& root, const std::string& dir, const std::string& target) {
  const std::vector<fs::path> entries = MIVRA_TRY(sortedEntries(dir));
  for (const fs::path& entry : entries) {
    const std::string to = base::paths::Join({target, entry.filename().string()});
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(entry, ec);
    if (ec) return base::Error("lstat " + entry.string() + ": " + ec.message());
    if (fs::is_symlink(st)) {
      const fs::path resolved = fs::canonical(entry, ec);
      if (!ec && !isInside(root, resolved.string(), AllowRoot::kNo)) continue;
      MIVRA_TRY(copyFile(entry.string(), to));
    } else if (fs::is_directory(st)) {
      MIVRA_TRY(base::MkdirAll(to, 0755));
      MIVRA_TRY(copyDir(root, entry.string(), to));
    } else {
      MIVRA_TRY(copyFile(entry.string(), to));
    }
  }
  return base::Ok();
}

// Only a regular file is copied; anything else fails with the texts a read
// of it would give.
base::Status checkRegular(const struct stat& st, const std::string& from) {
  if (S_ISDIR(st.st_mode)) return base::ErrnoError("read " + from, EISDIR);
  if (!S_ISREG(st.st_mode)) return base::Error("read " + from + ": not a regular file");
  return base::Ok();
}

}  // namespace

base::Status writeAll(int fd, std::string_view data, const std::string& path) {
  if (auto w = base::WriteAll(fd, data); !w.ok()) return base::ErrnoError("write " + path, w.error().Errno());
  return base::Ok();
}

base::Status copyFile(const std::string& from, const std::string& to) {
  // Checked before opening: opening a device node can already act on the
  // device. Checked again on the open file, which may have been swapped.
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return base::ErrnoError("stat " + from, errno);
  MIVRA_TRY(checkRegular(st, from));
  // Non-blocking, so that a FIFO swapped in fails instead of hanging the
  // install (and its lock) until some writer appears.
  base::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!in.Valid()) return base::ErrnoError("open " + from, errno);
  if (::fstat(in.Get(), &st) != 0) return base::ErrnoError("stat " + from, errno);
  MIVRA_TRY(checkRegular(st, from));
  MIVRA_TRY(base::MkdirAll(base::paths::Dir(to), 0755));
  base::UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!out.Valid()) return base::ErrnoError("open " + to, errno);
  MIVRA_TRY(copyBytes(in.Get(), from, out.Get(), to));
  if (::close(out.Release()) != 0) return base::ErrnoError("close " + to, errno);
  return base::Ok();
}

base::Status copyTree(const std::string& source, const std::string& target) {
  std::error_code ec;
  const fs::path root = fs::canonical(source, ec);
  if (ec) return base::Error("stat " + source + ": " + ec.message());
  MIVRA_TRY(base::MkdirAll(target, 0755));
  return copyDir(root.string(), root.string(), target);
}

}  // namespace mivra::skill
