/*
 * Finds the place in a file that an edit's old text refers to, even when that text was copied
 * inexactly. resolveEditTarget tries exact text, then restored escapes, then whole-line
 * comparison, and stops at the first step that finds anything. LocateEditTargetLine turns its
 * offset into a line number, and editDivergenceHint explains a miss. Offsets refer to the content
 * passed in, so after CRLF normalization they do not index the original bytes.
 */
#include "tools/edit_match.h"

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "tools/file_paths.h"

namespace mivra::tools {
namespace {

constexpr std::string_view kHintAbsent = "(该文本不在文件中 —— 请先 Read 确认文件当前内容)";
constexpr std::string_view kHintPartial =
    "(部分行能单独找到,可能是缩进/空白/相邻行对不上 —— 请重新 Read 该文件并逐字复制 old_string,注意保留原始缩进)";

std::string_view rstripBlanks(std::string_view s) {
  size_t end = s.find_last_not_of(" \t");
  return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

bool linesEqual(std::string_view a, std::string_view b, LineCompare cmp) {
  if (cmp == LineCompare::RStrip) return rstripBlanks(a) == rstripBlanks(b);
  return base::TrimSpace(a) == base::TrimSpace(b);
}

std::string_view dropOneNewline(std::string_view s) {
  if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  return s;
}

}  // namespace

std::string NormalizeCRLF(std::string_view s) { return base::ReplaceAll(s, "\r\n", "\n"); }

size_t CountOccurrences(std::string_view hay, std::string_view needle) {
  size_t n = 0;
  // Resumes after the whole match, so "aa" occurs once in "aaa". An empty needle would never
  // advance, hence the rule that it must not be empty.
  for (size_t pos = hay.find(needle); pos != std::string_view::npos; pos = hay.find(needle, pos + needle.size())) ++n;
  return n;
}

std::string unescapeLiteralControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Only the backslash directly before n, t or r is consumed: two backslashes and an n become
    // one backslash and a newline. A backslash at the very end is kept.
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[i + 1];
      if (c == 'n' || c == 't' || c == 'r') {
        out.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : '\r');
        ++i;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

LinePlaces locateLineAligned(std::string_view content, std::string_view old, LineCompare cmp) {
  // Without the drop, "b\n" would split into "b" and "" and demand a blank line after b. Only one
  // newline goes, so "b\n\n" still asks for that blank line.
  std::vector<std::string_view> want = SplitAt(dropOneNewline(old), '\n');
  std::vector<std::string_view> lines = SplitAt(content, '\n');
  LinePlaces out;
  size_t n = want.size();
  // Written as i + n <= size because size - n would wrap around when old has more lines than
  // content. SplitAt returns at least one piece, so n >= 1 and the loop advances.
  for (size_t i = 0; i + n <= lines.size();) {
    bool equal = true;
    for (size_t k = 0; k < n && equal; ++k) equal = linesEqual(lines[i + k], want[k], cmp);
    if (!equal) {
      ++i;
      continue;
    }
    if (++out.count == 1) {
      // The lines are views into content, so the place is one contiguous run.
      const char* begin = lines[i].data();
      // The run stops before the last line's newline, even if old ended in one. For content "a\n
      // b \nc" and old "b\n" under Trim, offset is 2 and text is "  b ".
      const char* end = lines[i + n - 1].data() + lines[i + n - 1].size();
      out.offset = static_cast<size_t>(begin - content.data());
      out.text.assign(begin, end);
    }
    i += n;
  }
  if (out.count != 1) {
    out.text.clear();
    out.offset = 0;
  }
  return out;
}

EditMatch resolveEditTarget(std::string_view content, std::string_view old) {
  EditMatch m;
  // Several exact places still give a target, with offset at the first; the caller has to look at
  // count.
  if (size_t n = CountOccurrences(content, old); n > 0) {
    m.target = std::string(old);
    m.count = n;
    m.offset = content.find(old);
    return m;
  }
  std::string unescaped = unescapeLiteralControls(old);
  if (unescaped != old) {
    if (size_t n = CountOccurrences(content, unescaped); n > 0) {
      // The search must come before the move, which empties unescaped.
      m.offset = content.find(unescaped);
      m.target = std::move(unescaped);
      m.count = n;
      m.note = kNoteUnescaped;
      return m;
    }
  }
  for (auto [cmp, note] : {std::pair{LineCompare::RStrip, kNoteRStrip}, std::pair{LineCompare::Trim, kNoteTrim}}) {
    LinePlaces p = locateLineAligned(content, old, cmp);
    if (p.count == 0) continue;
    m.count = p.count;
    m.tolerant = true;
    // With several places offset stays npos, so found() is false although count is above 1. Going
    // on to Trim could not help: lines equal under RStrip are equal under Trim as well.
    if (p.count == 1) {
      m.target = std::move(p.text);
      m.offset = p.offset;
      m.note = note;
    }
    return m;
  }
  return m;
}

std::string_view editDivergenceHint(std::string_view content, std::string_view old) {
  for (std::string_view line : SplitAt(dropOneNewline(old), '\n')) {
    std::string_view t = base::TrimSpace(line);
    // Blank lines are skipped because an empty text is found in any content.
    if (!t.empty() && content.find(t) != std::string_view::npos) return kHintPartial;
  }
  return kHintAbsent;
}

int64_t LocateEditTargetLine(std::string_view content, std::string_view old) {
  std::string c = NormalizeCRLF(content), o = NormalizeCRLF(old);
  if (o.empty()) return 0;
  EditMatch m = resolveEditTarget(c, o);
  if (!m.found()) return 0;
  return static_cast<int64_t>(std::count(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(m.offset), '\n')) + 1;
}

}  // namespace mivra::tools
