#pragma once
// Whole-file reads and writes with explicit modes. Error texts read like
// system call failures: "open /x: no such file or directory" (IsNotExist
// recognises them). Nothing here changes the working directory. A path that
// holds a NUL byte is refused ("invalid argument"), never cut short.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace mivra::base {

Result<std::string> ReadFile(const std::string& path);

// Writes data in place: creates the file with mode (less the umask) or
// truncates it, keeping an existing file's mode.
Status WriteFile(const std::string& path, std::string_view data, mode_t mode);

// Replaces the file as a whole: writes data to the sibling "<path>.tmp"
// (created afresh with mode, less the umask), flushes it to disk and renames
// it over path, so readers see the old or the new content, never a mix. The
// temporary file is removed on failure.
Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode);

// Creates path and any missing parents with mode (less the umask); an
// existing directory is fine.
Status MkdirAll(const std::string& path, mode_t mode);

// Removes path and everything under it without following symbolic links; a
// missing path is fine.
Status RemoveAll(const std::string& path);

// Whether something exists at path (a dangling symbolic link counts).
bool Exists(const std::string& path);

// A fresh private directory (mode 0700) under $TMPDIR or /tmp, removed with
// everything in it when the value is destroyed. Move-only.
class TempDir {
 public:
  static Result<TempDir> Create(std::string_view prefix = "mivra-");

  TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::string& path() const { return path_; }
  // path()/name.
  std::string Sub(std::string_view name) const;

 private:
  explicit TempDir(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace mivra::base
