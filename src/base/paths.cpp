/*
 * Cleans, joins, splits and relates slash-separated paths as text, and asks the system for the
 * current directory, the home directory and the running program. Clean is the base of the text
 * part: Join, Abs, Rel and Dir pass their input through it, and Rel depends on the single slashes
 * and missing trailing slash it leaves. The calls that ask the system report failure through
 * Result.
 */
#include "base/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace mivra::base::paths {

std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const size_t n = path.size();
  std::string out;
  out.reserve(n);
  size_t r = 0;
  size_t dotdot = 0;  // out[:dotdot] cannot be undone by ".."
  if (rooted) {
    out.push_back('/');
    r = dotdot = 1;
  }
  while (r < n) {
    const bool elem_end1 = r + 1 == n || path[r + 1] == '/';
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && elem_end1) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      // Drops the last element with its slash: for "a/b/../c", out is "a/b", w stops at 1 and out
      // becomes "a", then "a/c". In a rooted path dotdot is 1, so the leading slash survives and a
      // ".." at the root vanishes.
      if (out.size() > dotdot) {
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out.append("..");
        dotdot = out.size();
      }
    } else {
      if (out.size() != (rooted ? 1u : 0u)) out.push_back('/');
      for (; r < n && path[r] != '/'; ++r) out.push_back(path[r]);
    }
  }
  if (out.empty()) return ".";
  return out;
}

std::string Join(std::initializer_list<std::string_view> elems) {
  std::string joined;
  bool any = false;
  for (std::string_view e : elems) {
    if (e.empty()) continue;
    if (any) joined.push_back('/');
    joined.append(e);
    any = true;
  }
  return any ? Clean(joined) : std::string();
}

bool IsAbs(std::string_view path) { return !path.empty() && path[0] == '/'; }

Result<std::string> Abs(std::string_view path) {
  if (IsAbs(path)) return Clean(path);
  std::vector<char> buf(PATH_MAX);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    // ERANGE means only that the buffer was too small, so it is doubled and the call repeated.
    if (errno != ERANGE) return ErrnoError("getwd", errno);
    buf.resize(buf.size() * 2);
  }
  return Join({buf.data(), path});
}

Result<std::string> Rel(std::string_view basepath, std::string_view targpath) {
  std::string base = Clean(basepath);
  const std::string targ = Clean(targpath);
  if (targ == base) return std::string(".");
  if (base == ".") base.clear();
  const auto cannot = [&] {
    return Error("Rel: can't make " + std::string(targpath) + " relative to " + std::string(basepath));
  };
  if (IsAbs(base) != IsAbs(targ)) return cannot();
  // Walk both past their common leading elements.
  const size_t bl = base.size(), tl = targ.size();
  // b0 and t0 mark the start of the current element, bi and ti its end. The loop ends because the
  // two texts differ, which the equality test above ensures.
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  for (;;) {
    while (bi < bl && base[bi] != '/') ++bi;
    while (ti < tl && targ[ti] != '/') ++ti;
    if (std::string_view(targ).substr(t0, ti - t0) != std::string_view(base).substr(b0, bi - b0)) break;
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
  }
  // The name of the directory that this ".." left is unknown, so no relative path can lead back
  // into it.
  if (std::string_view(base).substr(b0, bi - b0) == "..") return cannot();
  if (b0 == bl) return targ.substr(t0);
  // One ".." for each remaining element of base, then the rest of target.
  std::string out = "..";
  // From "a/b/c" to "a/d", b0 and t0 are 2; the one slash left in "b/c" makes "../..", and the
  // result is "../../d".
  for (size_t i = b0; i < bl; ++i) {
    if (base[i] == '/') out.append("/..");
  }
  if (t0 != tl) out.append("/").append(targ, t0, std::string::npos);
  return out;
}

std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  if (path.empty()) return "/";
  return std::string(path);
}

std::string Dir(std::string_view path) {
  const size_t slash = path.rfind('/');
  // The slash is kept so that "/a" yields "/" and not an empty text, which Clean would turn into
  // ".".
  return Clean(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}

std::string Ext(std::string_view path) {
  // Stopping at a slash keeps a dot in a directory name out: "a.b/c" has no suffix.
  for (size_t i = path.size(); i-- > 0 && path[i] != '/';) {
    if (path[i] == '.') return std::string(path.substr(i));
  }
  return "";
}

Result<std::string> HomeDir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::string(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  const int err = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found);
  if (err != 0) return ErrnoError("home directory", err);
  // A user without an entry is not an error to getpwuid_r: it returns 0 and leaves found null.
  if (found == nullptr || pw.pw_dir == nullptr || *pw.pw_dir == '\0') {
    return Error("home directory: $HOME is not defined and the user has no passwd entry");
  }
  return std::string(pw.pw_dir);
}

Result<std::string> ExecutablePath() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return ErrnoError("readlink /proc/self/exe", errno);
    // readlink cuts a long target short without an error, so a completely filled buffer may hold
    // only part of the path and is enlarged. It adds no NUL either, hence the explicit length.
    if (static_cast<size_t>(n) < buf.size()) {
      std::string path(buf.data(), static_cast<size_t>(n));
      // The kernel marks a program file that was replaced after start.
      constexpr std::string_view kDeleted = " (deleted)";
      if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
      return path;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace mivra::base::paths
