#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/fd.h"
#include "base/paths.h"

namespace mivra::base {

namespace {

Status writeTo(const std::string& path, std::string_view data, mode_t mode) {
  UniqueFd fd(::open(path.c_str(), O_TRUNC | O_WRONLY | O_CREAT | O_CLOEXEC, mode));
  if (!fd) return ErrnoError("open " + path, errno);
  if (Status w = WriteAll(fd.Get(), data); !w.ok()) return ErrnoError("write " + path, w.error().Errno());
  // Closed here rather than by the destructor, so that an error close finds is reported.
  if (::close(fd.Release()) != 0) return ErrnoError("close " + path, errno);
  return Ok();
}

// The system calls stop at the first NUL byte, so a path holding one would
// silently name a shorter path: another file, or a whole parent directory.
Status checkPath(std::string_view op, const std::string& path) {
  if (path.find('\0') != std::string::npos) return ErrnoError(std::string(op) + " " + path, EINVAL);
  return Ok();
}

// All but the last element, as written: cleaning ".." away lexically could
// name another directory where the path passes through a link.
std::string dirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a rename durable; failure only weakens durability, so it is ignored.
void syncDir(const std::string& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) (void)::fsync(fd.Get());
}

Result<std::string> readLink(const std::string& path) {
  std::vector<char> buf(256);
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return ErrnoError("readlink " + path, errno);
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

struct TempFile {
  UniqueFd fd;
  std::string name;
};

// A fresh file beside path that no other writer uses: the process id keeps
// processes apart and the counter threads; a leftover of a crashed process
// with the same id is stepped over, never reused.
Result<TempFile> createTemp(const std::string& path, mode_t mode) {
  static std::atomic<uint64_t> counter{0};
  for (int attempt = 0;; ++attempt) {
    std::string name = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    UniqueFd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd) return TempFile{std::move(fd), std::move(name)};
    if (errno != EEXIST || attempt == 100) return ErrnoError("open " + name, errno);
  }
}

// Gives the temporary file the owner and mode of `like`, owner first: a
// change of owner clears the set-id bits.
Status takeOver(const TempFile& tmp, const struct stat& like) {
  struct stat st {};
  if (::fstat(tmp.fd.Get(), &st) != 0) return ErrnoError("stat " + tmp.name, errno);
  if ((st.st_uid != like.st_uid || st.st_gid != like.st_gid) && ::fchown(tmp.fd.Get(), like.st_uid, like.st_gid) != 0) {
    return ErrnoError("chown " + tmp.name, errno);
  }
  if (::fchmod(tmp.fd.Get(), like.st_mode & 07777) != 0) return ErrnoError("chmod " + tmp.name, errno);
  return Ok();
}

Status fillTemp(TempFile& tmp, std::string_view data, const struct stat* like) {
  if (like != nullptr) MIVRA_TRY(takeOver(tmp, *like));
  if (Status w = WriteAll(tmp.fd.Get(), data); !w.ok()) return ErrnoError("write " + tmp.name, w.error().Errno());
  if (::fsync(tmp.fd.Get()) != 0) return ErrnoError("sync " + tmp.name, errno);
  if (::close(tmp.fd.Release()) != 0) return ErrnoError("close " + tmp.name, errno);
  return Ok();
}

Error tooLarge(const std::string& path, uint64_t size, size_t limit) {
  return Error("read " + path + ": file too large (" + std::to_string(size) + " bytes, at most " +
               std::to_string(limit) + ")");
}

// Reads fd to its end, refusing more than limit bytes: a file may grow while
// it is read, so the bound holds for what is read, not only for its size.
Result<std::string> readRest(int fd, const std::string& path, size_t expect, size_t limit) {
  std::string out;
  out.reserve(std::min(expect, limit));
  char buf[65536];
  for (;;) {
    const Result<size_t> n = ReadSome(fd, buf, sizeof buf);
    if (!n.ok()) return ErrnoError("read " + path, n.error().Errno());
    if (*n == 0) return out;
    if (*n > limit - out.size()) return tooLarge(path, out.size() + *n, limit);
    out.append(buf, *n);
  }
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  MIVRA_TRY(checkPath("open", path));
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return ErrnoError("open " + path, errno);
  struct stat st {};
  const size_t expect = ::fstat(fd.Get(), &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  return readRest(fd.Get(), path, expect, SIZE_MAX);
}

Result<std::string> ReadOwnFile(const std::string& path, size_t limit) {
  MIVRA_TRY(checkPath("open", path));
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return ErrnoError("open " + path, errno);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return ErrnoError("stat " + path, errno);
  if (!S_ISREG(st.st_mode)) return Error("read " + path + ": not a regular file");
  if (static_cast<uint64_t>(st.st_size) > limit) return tooLarge(path, static_cast<uint64_t>(st.st_size), limit);
  return readRest(fd.Get(), path, static_cast<size_t>(st.st_size), limit);
}

Status WriteFile(const std::string& path, std::string_view data, mode_t mode) {
  MIVRA_TRY(checkPath("open", path));
  return writeTo(path, data, mode);
}

Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  const std::string target = MIVRA_TRY(ResolveLinks(path));
  return ReplaceFile(target, data, mode);
}

Result<std::string> ResolveLinks(const std::string& path) {
  MIVRA_TRY(checkPath("stat", path));
  constexpr int kMaxLinks = 40;
  std::string at = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    // Anything that cannot be examined is left for the write to report.
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    if (hops == kMaxLinks) return ErrnoError("stat " + path, ELOOP);
    const std::string next = MIVRA_TRY(readLink(at));
    at = paths::IsAbs(next) ? next : dirOf(at) + "/" + next;
  }
}

Status ReplaceFile(const std::string& path, std::string_view data, mode_t mode, const struct stat* like) {
  MIVRA_TRY(checkPath("open", path));
  // Private until it has its final owner and mode.
  TempFile tmp = MIVRA_TRY(createTemp(path, like != nullptr ? 0600 : mode));
  Status done = fillTemp(tmp, data, like);
  if (done.ok() && ::rename(tmp.name.c_str(), path.c_str()) != 0) {
    done = ErrnoError("rename " + tmp.name + " " + path, errno);
  }
  if (!done.ok()) {
    tmp.fd.Reset();
    ::unlink(tmp.name.c_str());
    return done;
  }
  syncDir(dirOf(path));
  return Ok();
}

Status MkdirAll(const std::string& path, mode_t mode) {
  MIVRA_TRY(checkPath("mkdir", path));
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return ErrnoError("mkdir " + path, ENOTDIR);
  }
  const std::string parent = paths::Dir(path);
  if (parent != path && parent != "." && parent != "/") MIVRA_TRY(MkdirAll(parent, mode));
  if (::mkdir(path.c_str(), mode) != 0) {
    const int err = errno;
    // Someone else may have made it meanwhile.
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Ok();
    return ErrnoError("mkdir " + path, err);
  }
  return Ok();
}

Status RemoveAll(const std::string& path) {
  MIVRA_TRY(checkPath("remove", path));
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec && ec.value() != ENOENT) return ErrnoError("remove " + path, ec.value());
  return Ok();
}

bool Exists(const std::string& path) {
  if (!checkPath("stat", path).ok()) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Result<TempDir> TempDir::Create(std::string_view prefix) {
  const char* root = std::getenv("TMPDIR");
  std::string templ = paths::Join({root != nullptr && *root != '\0' ? root : "/tmp", prefix});
  templ.append("XXXXXX");
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) return ErrnoError("mkdtemp " + templ, errno);
  return TempDir(std::string(buf.data()));
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) (void)RemoveAll(path_);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

TempDir::~TempDir() {
  if (!path_.empty()) (void)RemoveAll(path_);
}

std::string TempDir::Sub(std::string_view name) const { return paths::Join({path_, name}); }

}  // namespace mivra::base
