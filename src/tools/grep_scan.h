#pragma once
// Scanning one file for Grep: lines read through a buffer that starts at
// 64 KiB and grows up to 1 MiB, each tested against the expression. One
// scanner per thread; the expression may be shared.

#include <re2/re2.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace mivra::tools {

// The matching lines of one file as "path:line:text\n", at most `cap` of them.
struct FileMatches {
  std::string text;
  size_t count = 0;
};

enum class OpenCheck { Regular, Verify };

class FileScanner {
 public:
  FileScanner(const RE2& re, std::string_view pattern);

  // Scans path, stopping after cap matches. A file that cannot be opened or
  // is not a regular file yields nothing; a line of kGrepMaxLine bytes or
  // more, or a read error, ends the file quietly. With OpenCheck::Regular the
  // caller already knows the entry is a regular file.
  FileMatches Scan(const std::string& path, size_t cap, OpenCheck check);

 private:
  bool lines(const char* begin, const char* end);
  bool line(std::string_view text, const char* next);
  int64_t numberAt(const char* p);

  const RE2& re_;
  bool region_search_;
  std::string buf_;  // reused by every file
  // State of the file being scanned.
  const std::string* path_ = nullptr;
  int64_t number_ = 0;  // newlines before buf_[counted_]
  size_t counted_ = 0;
  size_t cap_ = 0;
  FileMatches* out_ = nullptr;
};

}  // namespace mivra::tools
