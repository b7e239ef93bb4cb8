#include "tools/grep_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/fd.h"
#include "tools/search_tools.h"

namespace mivra::tools {
namespace {

constexpr size_t kInitialBuffer = 64 * 1024;

// Whether a match inside a line is also a match inside a run of lines. Only
// the anchors see the difference (word boundaries see a line end as the end
// of the text either way), so any expression that may use one is searched
// line by line.
bool regionSearchable(std::string_view pattern) {
  return pattern.find_first_of("^$") == std::string_view::npos && pattern.find("\\A") == std::string_view::npos &&
         pattern.find("\\z") == std::string_view::npos;
}

// Newlines in [p, end), eight bytes at a time.
int64_t countNewlines(const char* p, const char* end) {
  int64_t n = 0;
  constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL, kNL = 0x0a0a0a0a0a0a0a0aULL;
  for (; end - p >= 8; p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    uint64_t t = w ^ kNL;  // zero bytes where the newlines were
    uint64_t y = ~(((t & kLow7) + kLow7) | t | kLow7);
    // y holds one high bit per newline byte; the multiply sums the bytes of
    // y >> 7 into the top one, where the baseline x86-64 target has no popcnt
    // instruction and __builtin_popcountll becomes a library call.
    n += static_cast<int64_t>(((y >> 7) * 0x0101010101010101ULL) >> 56);
  }
  for (; p < end; ++p) n += *p == '\n';
  return n;
}

base::UniqueFd openForScan(const std::string& path, OpenCheck check) {
  // Non-blocking, so that an entry swapped for a FIFO never stalls the search;
  // the flag changes nothing for a regular file.
  base::UniqueFd f(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (f.Get() < 0 || check == OpenCheck::Regular) return f;
  struct stat st;
  if (fstat(f.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return base::UniqueFd();
  return f;
}

}  // namespace

FileScanner::FileScanner(const RE2& re, std::string_view pattern)
    : re_(re), region_search_(regionSearchable(pattern)) {}

// The number of the line that starts at p, counting the newlines since the
// last line numbered only now: a file without a match is never counted.
int64_t FileScanner::numberAt(const char* p) {
  number_ += countNewlines(buf_.data() + counted_, p);
  counted_ = static_cast<size_t>(p - buf_.data());
  return number_ + 1;
}

// Tests the line text, whose successor starts at next.
bool FileScanner::line(std::string_view text, const char* next) {
  int64_t number = numberAt(text.data());
  number_ = number;
  counted_ = static_cast<size_t>(next - buf_.data());
  if (!RE2::PartialMatch(text, re_)) return true;
  out_->text.append(*path_).push_back(':');
  out_->text.append(std::to_string(number)).push_back(':');
  out_->text.append(text).push_back('\n');
  return ++out_->count < cap_;
}

// Handles the complete lines in [begin, end), each ending in "\n". With a
// whole-region search the expression runs once over many lines and only the
// lines where a match starts are tested on their own; a match inside a line
// always shows up in the region at or before that line, so none is missed.
bool FileScanner::lines(const char* begin, const char* end) {
  const char* p = begin;
  while (p < end) {
    if (region_search_) {
      re2::StringPiece rest(p, static_cast<size_t>(end - p)), m;
      if (!re_.Match(rest, 0, rest.size(), RE2::UNANCHORED, &m, 1)) return true;
      const char* at = m.data();
      while (at > p && at[-1] != '\n') --at;
      p = at;
    }
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    std::string_view text(p, static_cast<size_t>(nl - p));
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (!line(text, nl + 1)) return false;
    p = nl + 1;
  }
  return true;
}

FileMatches FileScanner::Scan(const std::string& path, size_t cap, OpenCheck check) {
  FileMatches out;
  base::UniqueFd f = openForScan(path, check);
  if (f.Get() < 0 || cap == 0) return out;
  path_ = &path;
  number_ = 0;
  counted_ = 0;
  cap_ = cap;
  out_ = &out;
  if (buf_.size() < kInitialBuffer) buf_.resize(kInitialBuffer);
  size_t start = 0, end = 0;
  for (bool eof = false; !eof;) {
    if (end == buf_.size()) {
      if (start > 0) {
        // The lines before start leave the buffer: count them now.
        numberAt(buf_.data() + start);
        std::memmove(buf_.data(), buf_.data() + start, end - start);
        end -= start;
        start = counted_ = 0;
      } else {
        if (buf_.size() >= kGrepMaxLine) return out;  // a line that long ends the file
        buf_.resize(std::min(buf_.size() * 2, kGrepMaxLine));
      }
    }
    size_t want = buf_.size() - end;
    ssize_t n = read(f.Get(), buf_.data() + end, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return out;
    }
    // Only an empty read ends the file: files of /proc and /sys read short
    // long before their end.
    eof = n == 0;
    end += static_cast<size_t>(n);
    const char* first = buf_.data() + start;
    const char* last = static_cast<const char*>(memrchr(first, '\n', end - start));
    if (last == nullptr) continue;  // the line continues in the next read
    if (!lines(first, last + 1)) return out;
    start = static_cast<size_t>(last + 1 - buf_.data());
  }
  if (end > start) {
    std::string_view text(buf_.data() + start, end - start);
    if (text.back() == '\r') text.remove_suffix(1);
    line(text, buf_.data() + end);
  }
  return out;
}

}  // namespace mivra::tools
