#include "term/markdown_segments.h"

#include <algorithm>
#include <array>

#include "term/markdown_guard.h"

namespace mivra::term::md {
namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isBlankLine(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

// Whether s begins with what can only begin a paragraph's text: a letter, a
// code span or strikethrough opener too short to be a fence, or emphasis
// that is neither a list marker nor a rule.
bool paragraphStart(std::string_view s) {
  if (s.empty()) return false;
  char c = s[0];
  if (isLetter(c)) return true;
  if (c == '`' || c == '~') {
    size_t run = s.find_first_not_of(c);
    return run != std::string_view::npos && run < 3;
  }
  if (c == '*' || c == '_') return s.size() > 1 && !IsSpaceOrTab(s[1]) && s[1] != '*' && s[1] != '_';
  return false;
}

// "#" to "######" followed by a blank or the end of the line.
bool atxHeading(std::string_view line) {
  size_t n = line.find_first_not_of('#');
  if (n == std::string_view::npos) n = line.size();
  return n >= 1 && n <= 6 && (n == line.size() || IsSpaceOrTab(line[n]) || line[n] == '\r');
}

// Three or more of one of "-*_" and nothing else.
bool plainRule(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line.size() >= 3 && (line[0] == '-' || line[0] == '*' || line[0] == '_') &&
         line.find_first_not_of(line[0]) == std::string_view::npos;
}

// Link reference definitions apply across the whole text, and fenced code
// and HTML blocks run on over blank lines and headings: a text holding any
// of them is not cut.
bool cuttable(std::string_view text) {
  if (text.find("]:") != std::string_view::npos) return false;
  for (size_t start = 0; start < text.size();) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view c = LineContent(text.substr(start, end - start));
    if (!c.empty() && (c[0] == '<' || c.starts_with("```") || c.starts_with("~~~"))) return false;
    start = end + 1;
  }
  return true;
}

// Whether every block before line has ended, whatever it was, so the text
// from line on parses as it does within the whole: a heading at the margin
// ends them all, except a table (which takes any line as a row) since the
// last blank line; after a blank line, so does the start of a paragraph or a
// rule at the margin.
bool cutBefore(std::string_view line, bool after_blank, bool table_open) {
  if (atxHeading(line)) return !table_open;
  return after_blank && (paragraphStart(line) || plainRule(line));
}

// "|---|:--:|" and the like: pipes, dashes, colons and blanks only.
bool delimiterRow(std::string_view line) {
  return !line.empty() && line[0] == '|' && line.find('-') != std::string_view::npos &&
         line.find_first_not_of("|-: \t\r") == std::string_view::npos;
}

// The end of the table starting at start (a line of a pipe after a blank
// line): a delimiter row next, then rows all beginning with a pipe up to a
// blank line or the end. npos when the lines are any other shape, for a
// line of another kind might yet be taken as a row.
size_t tableEnd(std::string_view text, size_t start) {
  size_t nl = text.find('\n', start);
  if (nl == std::string_view::npos) return std::string_view::npos;
  size_t second = nl + 1;
  size_t second_end = std::min(text.find('\n', second), text.size());
  if (!delimiterRow(text.substr(second, second_end - second))) return std::string_view::npos;
  for (size_t pos = second_end; pos + 1 < text.size();) {  // pos: the line feed before a line
    size_t line = pos + 1;
    size_t end = std::min(text.find('\n', line), text.size());
    if (isBlankLine(text.substr(line, end - line))) return line;
    if (text[line] != '|') return std::string_view::npos;
    pos = end;
  }
  return text.size();
}

}  // namespace

std::string_view LineContent(std::string_view line) {
  size_t i = 0;
  for (;;) {
    while (i < line.size() && IsSpaceOrTab(line[i])) ++i;
    if (i < line.size() && line[i] == '>') {
      ++i;
      continue;
    }
    if (i + 1 < line.size() && (line[i] == '-' || line[i] == '+' || line[i] == '*') && IsSpaceOrTab(line[i + 1])) {
      i += 2;
      continue;
    }
    size_t d = i;
    while (d < line.size() && line[d] >= '0' && line[d] <= '9') ++d;
    if (d > i && d + 1 < line.size() && (line[d] == '.' || line[d] == ')') && IsSpaceOrTab(line[d + 1])) {
      i = d + 2;
      continue;
    }
    return line.substr(i);
  }
}

namespace {

// How PieceableLine takes a byte: most are passed over at one look.
enum PieceClass : unsigned char { kPass, kReject, kLookAround };

constexpr std::array<unsigned char, 256> pieceClasses() {
  std::array<unsigned char, 256> t{};
  for (size_t c = 0; c < 0x20; ++c) t[c] = kReject;
  t[0x7F] = kReject;
  for (char c : std::string_view("[]<\\&|:@")) t[static_cast<unsigned char>(c)] = kReject;
  t[0xC2] = kLookAround;  // C1 control characters
  t['.'] = kLookAround;   // "www."
  return t;
}
constexpr std::array<unsigned char, 256> kPieceClasses = pieceClasses();

unsigned char pieceClass(char c) { return kPieceClasses[static_cast<unsigned char>(c)]; }

}  // namespace

bool PieceableLine(std::string_view line) {
  const size_t n = line.size();
  for (size_t i = 0; i < n; ++i) {
    // Four bytes a look while all pass, as nearly all do.
    while (i + 4 <= n &&
           (pieceClass(line[i]) | pieceClass(line[i + 1]) | pieceClass(line[i + 2]) | pieceClass(line[i + 3])) == kPass)
      i += 4;
    if (i == n) break;
    const unsigned char cls = pieceClass(line[i]);
    if (cls == kPass) continue;
    if (cls == kReject) return false;
    if (line[i] == '.') {
      if (i >= 3 && (line[i - 3] | 0x20) == 'w' && (line[i - 2] | 0x20) == 'w' && (line[i - 1] | 0x20) == 'w')
        return false;
    } else if (i + 1 < n && static_cast<unsigned char>(line[i + 1]) < 0xA0) {
      return false;
    }
  }
  return true;
}

size_t NextPieceCut(std::string_view line, size_t from) {
  for (size_t i = line.find(' ', from == 0 ? 1 : from); i != std::string_view::npos; i = line.find(' ', i + 1)) {
    if (i + 1 >= line.size()) return std::string_view::npos;
    if (line[i - 1] != ' ' && line[i + 1] != ' ' && paragraphStart(line.substr(i + 1))) return i;
  }
  return std::string_view::npos;
}

std::vector<Segment> SplitSegments(std::string_view text, const SegmentLimits& limits) {
  if (text.size() < limits.min_text || !cuttable(text)) return {{Segment::Kind::kBlocks, text}};
  std::vector<Segment> out;
  size_t seg = 0;  // start of the segment being gathered
  bool after_blank = true;
  bool table_open = false;  // a line with a pipe since the last blank line
  for (size_t start = 0; start < text.size();) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
    bool cut = start > seg && cutBefore(line, after_blank, table_open);
    bool alone = next >= text.size() || isBlankLine(text.substr(next, text.find('\n', next) - next));
    size_t table = after_blank && line.starts_with('|') ? tableEnd(text, start) : std::string_view::npos;
    if (table != std::string_view::npos && table - start >= limits.blocks) {
      if (start > seg) out.push_back({Segment::Kind::kBlocks, text.substr(seg, start - seg)});
      out.push_back({Segment::Kind::kTable, text.substr(start, table - start)});
      seg = table;
      after_blank = false;
      table_open = false;
      start = table;
      continue;
    }
    if (line.size() >= limits.long_line && (after_blank && paragraphStart(line)) && alone && PieceableLine(line)) {
      if (start > seg) out.push_back({Segment::Kind::kBlocks, text.substr(seg, start - seg)});
      out.push_back({Segment::Kind::kParagraph, line});
      seg = next;
    } else if (cut && start - seg >= limits.blocks) {
      out.push_back({Segment::Kind::kBlocks, text.substr(seg, start - seg)});
      seg = start;
    }
    after_blank = isBlankLine(line);
    table_open = !after_blank && (table_open || line.find('|') != std::string_view::npos);
    start = next;
  }
  if (seg < text.size()) out.push_back({Segment::Kind::kBlocks, text.substr(seg)});
  return out;
}

}  // namespace mivra::term::md
