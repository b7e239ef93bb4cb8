#pragma once
// Whole-file reads and writes with explicit modes. Error texts read like
// system call failures: "open /x: no such file or directory" (IsNotExist
// recognises them). Nothing here changes the working directory. A path that
// holds a NUL byte is refused ("invalid argument"), never cut short.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace mivra::base {

Result<std::string> ReadFile(const std::string& path);

// Reads one of the program's own files (settings, stores, journals, skills):
// only a regular file, opened without blocking, so a FIFO or a device put in
// its place cannot stall the reader or feed it without end; and at most limit
// bytes, so a huge file is refused before it is read. The errors name the
// file: "open <path>: ..." (IsNotExist recognises a missing one),
// "read <path>: not a regular file", "read <path>: file too large (N bytes,
// at most M)".
Result<std::string> ReadOwnFile(const std::string& path, size_t limit);

// Bounds for ReadOwnFile by kind of file. Settings (model.yaml,
// provider.yaml, the preferences, the MCP server list) are a few kilobytes
// when written by hand or by the program.
inline constexpr size_t kSettingsFileLimit = size_t{1} << 20;
// Instructions the model reads (SKILL.md, AGENTS.md, the memory file).
inline constexpr size_t kInstructionFileLimit = size_t{4} << 20;

// Writes data in place: creates the file with mode (less the umask) or
// truncates it, keeping an existing file's mode.
Status WriteFile(const std::string& path, std::string_view data, mode_t mode);

// Replaces the file as a whole: when path is a symbolic link, the file it
// leads to (ResolveLinks) is replaced and the link kept. Writes data to a
// sibling temporary file (ReplaceFile), flushes it to disk and renames it
// over the target, so readers see the old or the new content, never a mix.
Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode);

// The path a write through path lands on: while the last element is a
// symbolic link, the path it names (a relative one read against the link's
// directory). Directories on the way are left as they are. More than 40 links
// fail with "too many levels of symbolic links"; a missing path is itself.
Result<std::string> ResolveLinks(const std::string& path);

// Writes data to a new temporary file beside path, named uniquely per writer
// ("<path>.tmp.<pid>.<n>", so writers of one path never share one), flushes it
// and renames it over path; a link at path itself is replaced, not followed.
// The new file gets mode less the umask, or with `like` the exact mode, owner
// and group of that file status; an owner that cannot be given fails with
// EPERM before anything is renamed. The temporary file is removed on failure.
Status ReplaceFile(const std::string& path, std::string_view data, mode_t mode, const struct stat* like = nullptr);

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
