/*
 * Joins, checks and splits paths and text for the file tools.
 */
#include "tools/file_paths.h"

#include <cerrno>

#include "base/paths.h"
#include "base/text.h"

namespace mivra::tools {

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  // An empty dir counts as the root: "" and "a" give "/a", not a relative path.
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

base::Status CheckNoNul(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return base::ErrnoError(base::Quote(path), EINVAL);
  return base::Ok();
}

base::Result<std::string> AbsPath(std::string_view path) {
  MIVRA_TRY(CheckNoNul(path));
  return base::paths::Abs(path);
}

std::vector<std::string_view> SplitAt(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t at = s.find(sep); at != std::string_view::npos; at = s.find(sep, start)) {
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
  // The rest after the last separator is kept even when empty, so "a\n" gives "a" and "". Pieces
  // point into s, which must outlive them; locateLineAligned computes offsets from those pointers.
  out.push_back(s.substr(start));
  return out;
}

}  // namespace mivra::tools
