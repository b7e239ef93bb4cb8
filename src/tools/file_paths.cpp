#include "tools/file_paths.h"

#include <fnmatch.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace mivra::tools {

base::Result<std::string> AbsPath(std::string_view path) {
  std::string p(path);
  if (p.empty() || p[0] != '/') {
    char buf[4096];
    if (getcwd(buf, sizeof buf) == nullptr) return base::ErrnoError("getwd", errno);
    p = p.empty() ? std::string(buf) : std::string(buf) + "/" + p;
  }
  std::string clean = std::filesystem::path(p).lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

bool MatchSegment(std::string_view pattern, std::string_view text) {
  std::string pat(pattern), txt(text);
  if (pat.find('\0') != std::string::npos || txt.find('\0') != std::string::npos) return false;
  return fnmatch(pat.c_str(), txt.c_str(), FNM_PATHNAME) == 0;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::vector<std::string_view> SplitAt(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t at = s.find(sep); at != std::string_view::npos; at = s.find(sep, start)) {
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
  out.push_back(s.substr(start));
  return out;
}

}  // namespace mivra::tools
