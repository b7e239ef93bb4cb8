#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/paths.h"
#include "tools/file_paths.h"
#include "tools/search_tools.h"
#include "tools/walk.h"

namespace mivra::tools {
namespace {

bool matchSegments(const std::vector<std::string_view>& pat, size_t pi, const std::vector<std::string_view>& path,
                   size_t si) {
  for (; pi < pat.size(); ++pi, ++si) {
    if (pat[pi] == "**") {
      if (pi + 1 == pat.size()) return true;
      for (size_t skip = si; skip <= path.size(); ++skip) {
        if (matchSegments(pat, pi + 1, path, skip)) return true;
      }
      return false;
    }
    if (si >= path.size() || !base::paths::Matches(pat[pi], path[si])) return false;
  }
  return si == path.size();
}

// A Glob pattern read once per call rather than once per walked entry:
// backslashes as "/", and split into segments when it holds "**". Holds views
// into its own text, so it stays where it was made.
class GlobPattern {
 public:
  explicit GlobPattern(std::string_view pattern) : pat_(pattern) {
    std::replace(pat_.begin(), pat_.end(), '\\', '/');
    if (pat_.find("**") != std::string::npos) segs_ = SplitAt(pat_, '/');
  }
  GlobPattern(const GlobPattern&) = delete;
  GlobPattern& operator=(const GlobPattern&) = delete;

  bool Matches(std::string_view rel) const {
    std::string copy;
    if (rel.find('\\') != std::string_view::npos) {
      copy = rel;
      std::replace(copy.begin(), copy.end(), '\\', '/');
      rel = copy;
    }
    if (!segs_.empty()) return matchSegments(segs_, 0, SplitAt(rel, '/'), 0);
    if (base::paths::Matches(pat_, rel)) return true;
    size_t slash = rel.rfind('/');
    return slash != std::string_view::npos && base::paths::Matches(pat_, rel.substr(slash + 1));
  }

 private:
  std::string pat_;
  std::vector<std::string_view> segs_;  // views into pat_; empty without "**"
};

struct Hit {
  std::string path;
  int64_t mod;
  size_t seq;  // walk order, so that equal seconds keep a stable order
};

// Newest first; among equal seconds, the one found first.
bool newer(const Hit& a, const Hit& b) { return a.mod != b.mod ? a.mod > b.mod : a.seq < b.seq; }

}  // namespace

bool globMatch(std::string_view pattern, std::string_view rel) { return GlobPattern(pattern).Matches(rel); }

FileResult GlobFile(const FileArgs& args) {
  std::string pattern = argStr(args, "pattern");
  if (pattern.empty()) return Fail(kNoPattern);
  const GlobPattern glob(pattern);
  std::string path = argStr(args, "path");
  auto root = AbsPath(path.empty() ? "." : path);
  if (!root.ok()) return Fail(kPathError + root.error().Message());

  // Only the newest kGlobMaxHits are kept (a heap whose top is the oldest);
  // the rest are only counted.
  std::vector<Hit> best;
  size_t total = 0;
  WalkFiles(*root, kWalkSkipDirs, [&](const WalkEntry& e) {
    if (!glob.Matches(e.rel)) return WalkStep::Continue;
    struct stat st;
    if (lstat(e.path.c_str(), &st) != 0) return WalkStep::Continue;
    Hit hit{e.path, static_cast<int64_t>(st.st_mtim.tv_sec), total++};
    if (best.size() < kGlobMaxHits) {
      best.push_back(std::move(hit));
      std::push_heap(best.begin(), best.end(), newer);
    } else if (newer(hit, best.front())) {
      std::pop_heap(best.begin(), best.end(), newer);
      best.back() = std::move(hit);
      std::push_heap(best.begin(), best.end(), newer);
    }
    return WalkStep::Continue;
  });
  if (best.empty()) return Done(kNoMatch);
  std::sort(best.begin(), best.end(), newer);
  std::string out;
  for (const Hit& h : best) out.append(h.path).push_back('\n');
  if (total > best.size()) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "... 还有 %zu 个结果被截断\n", total - best.size());
    out += buf;
  }
  return Done(std::move(out));
}

}  // namespace mivra::tools
