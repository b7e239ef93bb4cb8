#include "tools/sandbox_paths.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

namespace mivra::tools::sandbox_paths {
namespace {

std::vector<std::string> splitComponents(std::string_view p) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    if (j > i) out.emplace_back(p.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::string clean(std::string_view p) {
  const bool rooted = !p.empty() && p[0] == '/';
  std::vector<std::string> parts;
  for (std::string& c : splitComponents(p)) {
    if (c == ".") continue;
    if (c == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(std::move(c));
      }
      continue;
    }
    parts.push_back(std::move(c));
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

base::Result<std::string> readLink(const std::string& path) {
  std::string buf(PATH_MAX, '\0');
  const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
  if (n < 0) return base::ErrnoError("readlink " + path, errno);
  buf.resize(static_cast<size_t>(n));
  return buf;
}

std::string join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string parentOf(const std::string& dir) {
  const size_t slash = dir.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
}

}  // namespace

base::Result<std::string> Abs(std::string_view p) {
  if (!p.empty() && p[0] == '/') return clean(p);
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return base::ErrnoError("getwd", errno);
  return clean(std::string(buf) + "/" + std::string(p));
}

base::Result<std::string> Rel(std::string_view base, std::string_view target) {
  const std::string b = clean(base);
  const std::string t = clean(target);
  if ((b[0] == '/') != (t[0] == '/')) {
    return base::Error("Rel: can't make " + t + " relative to " + b);
  }
  if (b == t) return std::string(".");
  const auto bp = b == "." ? std::vector<std::string>{} : splitComponents(b);
  const auto tp = t == "." ? std::vector<std::string>{} : splitComponents(t);
  size_t common = 0;
  while (common < bp.size() && common < tp.size() && bp[common] == tp[common]) ++common;
  for (size_t i = common; i < bp.size(); ++i) {
    if (bp[i] == "..") return base::Error("Rel: can't make " + t + " relative to " + b);
  }
  std::string out;
  for (size_t i = common; i < bp.size(); ++i) out += out.empty() ? ".." : "/..";
  for (size_t i = common; i < tp.size(); ++i) {
    if (!out.empty()) out += '/';
    out += tp[i];
  }
  return out;
}

base::Result<std::string> ResolveExisting(std::string_view abs) {
  // Walk component by component so that a dangling link is followed too:
  // writing through it would create its target.
  std::deque<std::string> todo;
  for (std::string& c : splitComponents(clean(abs))) todo.push_back(std::move(c));
  std::string resolved = "/";
  int links = 0;
  while (!todo.empty()) {
    std::string c = std::move(todo.front());
    todo.pop_front();
    if (c == "." || c.empty()) continue;
    if (c == "..") {
      resolved = parentOf(resolved);
      continue;
    }
    const std::string next = join(resolved, c);
    struct stat st;
    if (::lstat(next.c_str(), &st) != 0) {
      // The rest does not exist (or cannot be seen): it is taken as written.
      resolved = next;
      for (const std::string& rest : todo) resolved = clean(join(resolved, rest));
      return resolved;
    }
    if (!S_ISLNK(st.st_mode)) {
      resolved = next;
      continue;
    }
    if (++links > 40) return base::Error("too many levels of symbolic links: " + std::string(abs));
    const std::string target = MIVRA_TRY(readLink(next));
    std::vector<std::string> parts = splitComponents(target);
    todo.insert(todo.begin(), parts.begin(), parts.end());
    if (!target.empty() && target[0] == '/') resolved = "/";
  }
  return resolved;
}

}  // namespace mivra::tools::sandbox_paths
