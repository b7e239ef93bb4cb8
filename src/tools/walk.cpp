#include "tools/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "tools/file_paths.h"

namespace mivra::tools {
namespace {

EntryKind kindOfMode(mode_t m) {
  if (S_ISDIR(m)) return EntryKind::Dir;
  if (S_ISREG(m)) return EntryKind::Regular;
  if (S_ISLNK(m)) return EntryKind::Symlink;
  return EntryKind::Other;
}

bool kindOfDirent(int dirfd, const dirent* e, EntryKind* out) {
  switch (e->d_type) {
    case DT_DIR: *out = EntryKind::Dir; return true;
    case DT_REG: *out = EntryKind::Regular; return true;
    case DT_LNK: *out = EntryKind::Symlink; return true;
    case DT_UNKNOWN: {
      struct stat st;
      if (fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
      *out = kindOfMode(st.st_mode);
      return true;
    }
    default: *out = EntryKind::Other; return true;
  }
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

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

  // False once the visitor has asked to stop.
  bool walkDir(const std::string& dir) {
    auto entries = ReadDirSorted(dir);
    if (!entries.ok()) return true;
    for (const DirEntryInfo& e : *entries) {
      std::string path = JoinPath(dir, e.name);
      if (e.kind == EntryKind::Dir) {
        if (skipped(e.name, skip)) continue;
        if (!walkDir(path)) return false;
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
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return base::ErrnoError("open " + dir, errno);
  std::unique_ptr<DIR, DirCloser> d(fdopendir(fd));
  if (!d) {
    int err = errno;
    close(fd);
    return base::ErrnoError("open " + dir, err);
  }
  std::vector<DirEntryInfo> out;
  for (;;) {
    errno = 0;
    dirent* e = readdir(d.get());
    if (e == nullptr) {
      if (errno != 0) return base::ErrnoError("readdirent " + dir, errno);
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind;
    if (!kindOfDirent(fd, e, &kind)) continue;
    out.push_back(DirEntryInfo{std::string(name), kind});
  }
  std::sort(out.begin(), out.end(), [](const DirEntryInfo& a, const DirEntryInfo& b) { return a.name < b.name; });
  return out;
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
  Walker w{skip, visit, root == "/" ? 1 : root.size() + 1};
  w.walkDir(root);
}

}  // namespace mivra::tools
