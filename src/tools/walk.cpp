#include "tools/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/fd.h"
#include "tools/file_paths.h"

namespace mivra::tools {
namespace {

EntryKind kindOfMode(mode_t m) {
  if (S_ISDIR(m)) return EntryKind::Dir;
  if (S_ISREG(m)) return EntryKind::Regular;
  if (S_ISLNK(m)) return EntryKind::Symlink;
  return EntryKind::Other;
}

bool kindOfDirent(int dirfd, unsigned char type, const char* name, EntryKind* out) {
  switch (type) {
    case DT_DIR: *out = EntryKind::Dir; return true;
    case DT_REG: *out = EntryKind::Regular; return true;
    case DT_LNK: *out = EntryKind::Symlink; return true;
    case DT_UNKNOWN: {
      struct stat st;
      if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
      *out = kindOfMode(st.st_mode);
      return true;
    }
    default: *out = EntryKind::Other; return true;
  }
}

// The layout of the records getdents64 fills in.
struct LinuxDirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

constexpr int kDirOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
// How many directory levels a walk keeps open at once.
constexpr int kHeldLevels = 64;

// Reads the open directory fd (named dir in errors) straight through
// getdents64: readdir would cost an fcntl and an fstat per directory first.
base::Result<std::vector<DirEntryInfo>> readDir(int fd, const std::string& dir) {
  std::vector<DirEntryInfo> out;
  alignas(LinuxDirent64) char buf[32 * 1024];
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::ErrnoError("readdirent " + dir, errno);
    }
    if (n == 0) break;
    for (long at = 0; at < n;) {
      const auto* e = reinterpret_cast<const LinuxDirent64*>(buf + at);
      at += e->d_reclen;
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      EntryKind kind;
      if (!kindOfDirent(fd, e->d_type, e->d_name, &kind)) continue;
      out.push_back(DirEntryInfo{std::string(name), kind});
    }
  }
  std::sort(out.begin(), out.end(), [](const DirEntryInfo& a, const DirEntryInfo& b) { return a.name < b.name; });
  return out;
}

bool skipped(std::string_view name, std::span<const std::string_view> skip) {
  return std::find(skip.begin(), skip.end(), name) != skip.end();
}

std::string_view baseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct Walker {
  std::span<const std::string_view> skip;
  const std::function<WalkStep(const WalkEntry&)>& visit;
  size_t root_len;

  // Walks the directory fd names, depth levels below the root; false once
  // the visitor has asked to stop. Subdirectories open relative to their
  // parent, which spares the kernel a lookup of the whole path each time;
  // past kHeldLevels the parent is closed first and the whole path used, so
  // a deep tree never holds more descriptors open than that.
  bool walkDir(base::UniqueFd fd, const std::string& dir, int depth) {
    auto entries = readDir(fd.Get(), dir);
    if (!entries.ok()) return true;
    if (depth >= kHeldLevels) fd.Reset();
    for (const DirEntryInfo& e : *entries) {
      std::string path = JoinPath(dir, e.name);
      if (e.kind == EntryKind::Dir) {
        if (skipped(e.name, skip)) continue;
        int flags = kDirOpenFlags | O_NOFOLLOW;
        base::UniqueFd sub(fd ? openat(fd.Get(), e.name.c_str(), flags) : open(path.c_str(), flags));
        if (!sub) continue;
        if (!walkDir(std::move(sub), path, depth + 1)) return false;
        continue;
      }
      std::string_view rel = std::string_view(path).substr(root_len);
      if (visit(WalkEntry{path, rel, e.name, e.kind}) == WalkStep::Stop) return false;
    }
    return true;
  }
};

}  // namespace

base::Result<std::vector<DirEntryInfo>> ReadDirSorted(const std::string& dir) {
  base::UniqueFd fd(open(dir.c_str(), kDirOpenFlags));
  if (!fd) return base::ErrnoError("open " + dir, errno);
  return readDir(fd.Get(), dir);
}

void WalkFiles(const std::string& root, std::span<const std::string_view> skip,
               const std::function<WalkStep(const WalkEntry&)>& visit) {
  struct stat st;
  if (stat(root.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    struct stat lst;
    EntryKind kind = lstat(root.c_str(), &lst) == 0 ? kindOfMode(lst.st_mode) : kindOfMode(st.st_mode);
    visit(WalkEntry{root, ".", baseName(root), kind});
    return;
  }
  if (skipped(baseName(root), skip)) return;
  // Paths below the root are root + "/" + rel; the root "/" already ends in one.
  base::UniqueFd fd(open(root.c_str(), kDirOpenFlags));
  if (!fd) return;
  Walker w{skip, visit, root == "/" ? 1 : root.size() + 1};
  w.walkDir(std::move(fd), root, 0);
}

}  // namespace mivra::tools
