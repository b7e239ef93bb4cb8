#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/file_paths.h"
#include "tools/file_read.h"
#include "tools/search_tools.h"
#include "tools/walk.h"

namespace mivra::tools {
namespace {

constexpr char kNoPattern[] = "错误: pattern 参数为空";
constexpr char kBadRegex[] = "正则错误: ";
constexpr char kPathError[] = "路径错误: ";
constexpr char kNoSuchPath[] = "路径不存在: ";
constexpr char kNoMatch[] = "无匹配";
constexpr char kTruncated[] = "... 结果被截断";

constexpr size_t kInitialBuffer = 64 * 1024;

// One search: the expression, the text written so far and the match count.
struct Search {
  const RE2& re;
  std::string out;
  size_t matches = 0;
  bool stopped = false;

  // Handles one line; false once the search has stopped.
  bool line(const std::string& path, int64_t number, std::string_view text) {
    if (!RE2::PartialMatch(text, re)) return true;
    if (matches == kGrepMaxMatches) {
      out.append(kTruncated).push_back('\n');
      stopped = true;
      return false;
    }
    ++matches;
    out.append(path).push_back(':');
    out.append(std::to_string(number)).push_back(':');
    out.append(text).push_back('\n');
    return true;
  }

  // Reads the file line by line. A line of kGrepMaxLine bytes or more, or a
  // read error, ends the file quietly.
  void scan(const std::string& path) {
    auto opened = OpenRegularForRead(path);
    if (!opened.ok()) return;
    int fd = opened->get();
    std::string buf(kInitialBuffer, '\0');
    size_t start = 0, end = 0;
    int64_t number = 0;
    bool eof = false;
    while (!eof) {
      if (start > 0 && start == end) start = end = 0;
      if (end == buf.size()) {
        if (start > 0) {
          std::memmove(buf.data(), buf.data() + start, end - start);
          end -= start;
          start = 0;
        } else {
          if (buf.size() >= kGrepMaxLine) return;
          buf.resize(std::min(buf.size() * 2, kGrepMaxLine));
        }
      }
      ssize_t n = read(fd, buf.data() + end, buf.size() - end);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (n == 0) eof = true;
      end += static_cast<size_t>(n);
      for (;;) {
        const char* nl = static_cast<const char*>(std::memchr(buf.data() + start, '\n', end - start));
        if (nl == nullptr) break;
        size_t stop = static_cast<size_t>(nl - buf.data());
        if (stop - start >= kGrepMaxLine) return;
        std::string_view text(buf.data() + start, stop - start);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (!line(path, ++number, text)) return;
        start = stop + 1;
      }
    }
    if (end > start && end - start < kGrepMaxLine) {
      std::string_view text(buf.data() + start, end - start);
      if (text.back() == '\r') text.remove_suffix(1);
      line(path, ++number, text);
    }
  }
};

}  // namespace

FileResult GrepFile(const FileArgs& args) {
  std::string pattern = fileargs::Text(args, "pattern");
  if (pattern.empty()) return Fail(kNoPattern);
  RE2::Options opts;
  opts.set_log_errors(false);
  RE2 re(pattern, opts);
  if (!re.ok()) return Fail(kBadRegex + re.error());
  std::string path = fileargs::Text(args, "path");
  auto root = AbsPath(path.empty() ? "." : path);
  if (!root.ok()) return Fail(kPathError + root.error().Message());
  struct stat st;
  if (stat(root->c_str(), &st) != 0) return Fail(kNoSuchPath + base::ErrnoError("stat " + *root, errno).Message());

  Search search{re, {}};
  if (!S_ISDIR(st.st_mode)) {
    search.scan(*root);
  } else {
    std::string glob = fileargs::Text(args, "glob");
    WalkFiles(*root, kWalkSkipDirs, [&](const WalkEntry& e) {
      // Special files are never opened: a FIFO or a device could block.
      if (e.kind == EntryKind::Other) return WalkStep::Continue;
      if (!glob.empty() && !MatchSegment(glob, e.name)) return WalkStep::Continue;
      search.scan(e.path);
      return search.stopped ? WalkStep::Stop : WalkStep::Continue;
    });
  }
  if (search.out.empty()) return Done(kNoMatch);
  return Done(std::move(search.out));
}

}  // namespace mivra::tools
