/*
 * Turns a command name into the path of an executable file. A name with a slash is checked as
 * given; other names are tried in the directories of a colon-separated list, in order, and the
 * one-argument form takes that list from PATH. The first executable hit settles the search, even
 * when it came through a relative directory and so becomes an error.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "base/process.h"
#include "base/text.h"

namespace mivra::base {

namespace {

// 0 when path is a regular file that someone may execute, else an errno.
int executable(const std::string& path) {
  struct stat sb;
  if (::stat(path.c_str(), &sb) != 0) return errno;
  if (S_ISDIR(sb.st_mode)) return EISDIR;
  if (!S_ISREG(sb.st_mode) || (sb.st_mode & 0111) == 0) return EACCES;
  return 0;
}

Error notFound(std::string_view name, std::string_view why) {
  return Error("exec: \"" + std::string(name) + "\": " + std::string(why));
}

}  // namespace

Result<std::string> LookPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  // An unset PATH acts as an empty list, which still gives one pass of the loop, over ".".
  return LookPath(name, path == nullptr ? "" : path);
}

Result<std::string> LookPath(std::string_view name, std::string_view path_list) {
  if (name.empty()) return notFound(name, "executable file not found in $PATH");
  // The file system would see the name cut at the NUL and find another program.
  if (name.find('\0') != std::string_view::npos) return ErrnoError("exec: " + Quote(name), EINVAL);
  if (name.find('/') != std::string_view::npos) {
    std::string p(name);
    if (int err = executable(p); err != 0) return Wrap("exec: \"" + p + "\"", ErrnoError("stat", err));
    return p;
  }
  while (true) {
    size_t colon = path_list.find(':');
    std::string_view dir = path_list.substr(0, colon);
    std::string candidate = dir.empty() ? std::string(".") : std::string(dir);
    candidate.append("/").append(name);
    if (executable(candidate) == 0) {
      // With the list ":/usr/bin", an executable ./ls ends the search here, even if /usr/bin/ls
      // exists.
      if (candidate[0] != '/') {
        return notFound(name, "cannot run executable found relative to current directory");
      }
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    path_list.remove_prefix(colon + 1);
  }
  return notFound(name, "executable file not found in $PATH");
}

}  // namespace mivra::base
