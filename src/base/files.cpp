#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/fd.h"
#include "base/paths.h"

namespace mivra::base {

namespace {

Status writeTo(const std::string& path, std::string_view data, int flags, mode_t mode, bool sync) {
  UniqueFd fd(::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, mode));
  if (!fd) return ErrnoError("open " + path, errno);
  if (Status w = WriteAll(fd.Get(), data); !w.ok()) return ErrnoError("write " + path, w.error().Errno());
  if (sync && ::fsync(fd.Get()) != 0) return ErrnoError("sync " + path, errno);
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

// Makes a rename durable; failure only weakens durability, so it is ignored.
void syncDir(const std::string& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) (void)::fsync(fd.Get());
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  MIVRA_TRY(checkPath("open", path));
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return ErrnoError("open " + path, errno);
  std::string out;
  struct stat st {};
  if (::fstat(fd.Get(), &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const Result<size_t> n = ReadSome(fd.Get(), buf, sizeof buf);
    if (!n.ok()) return ErrnoError("read " + path, n.error().Errno());
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

Status WriteFile(const std::string& path, std::string_view data, mode_t mode) {
  MIVRA_TRY(checkPath("open", path));
  return writeTo(path, data, O_TRUNC, mode, false);
}

Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  MIVRA_TRY(checkPath("open", path));
  const std::string tmp = path + ".tmp";
  // A stale temporary file could carry a wider mode; start from nothing.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return ErrnoError("remove " + tmp, errno);
  Status written = writeTo(tmp, data, O_EXCL, mode, true);
  if (!written.ok()) {
    ::unlink(tmp.c_str());
    return written;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return ErrnoError("rename " + tmp + " " + path, err);
  }
  syncDir(paths::Dir(path));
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
