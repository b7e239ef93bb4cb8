#include "tools/sandbox_paths.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "base/paths.h"
#include "base/text.h"

namespace mivra::tools::sandbox_paths {
namespace {

base::Result<std::string> readLink(const std::string& path) {
  std::string buf(PATH_MAX, '\0');
  const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
  if (n < 0) return base::ErrnoError("readlink " + path, errno);
  buf.resize(static_cast<size_t>(n));
  return buf;
}

}  // namespace

base::Result<std::string> ResolveExisting(std::string_view abs) {
  // Walk component by component so that a dangling link is followed too:
  // writing through it would create its target. Empty components (of a
  // leading "/" or of "//" in a link's target) are skipped like ".".
  std::deque<std::string> todo;
  for (std::string& c : base::Split(base::paths::Clean(abs), "/")) todo.push_back(std::move(c));
  std::string resolved = "/";
  int links = 0;
  while (!todo.empty()) {
    std::string c = std::move(todo.front());
    todo.pop_front();
    if (c == "." || c.empty()) continue;
    if (c == "..") {
      resolved = base::paths::Dir(resolved);
      continue;
    }
    const std::string next = base::paths::Join({resolved, c});
    struct stat st;
    if (::lstat(next.c_str(), &st) != 0) {
      // The rest does not exist (or cannot be seen): it is taken as written.
      resolved = next;
      for (const std::string& rest : todo) resolved = base::paths::Join({resolved, rest});
      return resolved;
    }
    if (!S_ISLNK(st.st_mode)) {
      resolved = next;
      continue;
    }
    if (++links > 40) return base::Error("too many levels of symbolic links: " + std::string(abs));
    const std::string target = MIVRA_TRY(readLink(next));
    const std::vector<std::string> parts = base::Split(target, "/");
    todo.insert(todo.begin(), parts.begin(), parts.end());
    if (!target.empty() && target[0] == '/') resolved = "/";
  }
  return resolved;
}

}  // namespace mivra::tools::sandbox_paths
