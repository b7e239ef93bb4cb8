#include "term/markdown_open_block.h"

#include <algorithm>

#include "term/markdown_bytes.h"
#include "term/markdown_segments.h"

namespace mivra::term::md {
namespace {

// Within a line this long, still arriving, the paragraph may be split.
constexpr size_t kLongLine = 1024;
// How far back from a place a long line could be split the search for one
// goes.
constexpr size_t kMidLineSearch = 256;
// How much of a long line's end is left after a split that follows another
// in it: every frame renders it again, and it need only hold the letters
// of a word that may still reach back over the split.
constexpr size_t kMidLineMargin = 64;

bool asciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool asciiAlnum(char c) { return asciiLetter(c) || (c >= '0' && c <= '9'); }

// Whether line may close a code block of fence (or is one the parser could
// read otherwise: a carriage return ends lines its own way).
bool mayEnd(std::string_view line, const OpenFence& f) {
  if (line.find('\r') != std::string_view::npos) return true;
  size_t i = 0;
  while (i < line.size() && i < 3 && line[i] == ' ') ++i;
  size_t j = i;
  while (j < line.size() && line[j] == f.ch) ++j;
  return j - i >= f.len && line.find_first_not_of(" \t", j) == std::string_view::npos;
}

// A line that is, or may yet become, a setext underline or a table's
// delimiter row.
bool underlineOrDelimiter(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && i < 3 && line[i] == ' ') ++i;
  line.remove_prefix(i);
  if (line.empty()) return false;
  std::string_view body = line.substr(0, line.find_last_not_of(" \t") + 1);
  if (body.find_first_not_of('=') == std::string_view::npos) return true;
  return line.find_first_not_of("|-: \t") == std::string_view::npos;
}

// Whether the word a cut within a line leaves at the start of tail could
// join the letters before the cut into a link or an address: it holds what
// those are made of (see PieceableLine), or a dot near enough to the cut
// for a "www." to straddle it.
bool wordReachesBack(std::string_view tail) {
  static constexpr ByteSet kWordEnd(" \n");
  const std::string_view word = tail.substr(0, kWordEnd.FindIn(tail));
  return word.substr(0, 3).find('.') != std::string_view::npos || !PieceableLine(word);
}

}  // namespace

OpenFence OpeningFence(std::string_view text) {
  size_t nl = text.find('\n');
  if (nl == std::string_view::npos || (text[0] != '`' && text[0] != '~')) return {};
  std::string_view line = text.substr(0, nl);
  size_t run = line.find_first_not_of(line[0]);
  if (run == std::string_view::npos) run = line.size();
  if (run < 3 || (line[0] == '`' && line.find('`', run) != std::string_view::npos)) return {};
  return {line[0], run, nl + 1};
}

std::string_view FenceLanguage(std::string_view text, const OpenFence& fence) {
  if (fence.ch == 0 || fence.line_end <= fence.len) return {};
  std::string_view info = text.substr(fence.len, fence.line_end - 1 - fence.len);
  info.remove_prefix(std::min(info.find_first_not_of(" \t"), info.size()));
  if (info.find_first_of("\\&") != std::string_view::npos) return {};
  return info.substr(0, info.find_first_of(" \t{"));
}

size_t CodeHeadEnd(std::string_view text, const OpenFence& fence, size_t from) {
  size_t best = from;
  bool after_text = from > fence.line_end;
  for (size_t start = from, nl = text.find('\n', start); nl != std::string_view::npos;
       start = nl + 1, nl = text.find('\n', start)) {
    std::string_view line = text.substr(start, nl - start);
    if (mayEnd(line, fence)) break;
    if (!line.empty() && after_text) best = start;
    after_text = !line.empty();
  }
  return best;
}

size_t CodeLineStart(std::string_view text, const OpenFence& fence, size_t from, size_t lines) {
  size_t start = from;
  for (size_t i = 0; i <= lines; ++i) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos || mayEnd(text.substr(start, nl - start), fence)) return 0;
    if (i == lines) return start;
    start = nl + 1;
  }
  return 0;
}

bool ParagraphAtMargin(std::string_view text) { return !text.empty() && asciiLetter(text[0]); }

bool LikelyOneParagraph(std::string_view text) {
  static constexpr ByteSet kMayBeginBlock(" \t\r\n#`~>-+*_=<|0123456789");
  for (size_t start = 0; start < text.size();) {
    if (kMayBeginBlock.Has(text[start])) return false;
    const size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return !text.empty();
}

ParagraphCut NextParagraphCut(std::string_view text, size_t from, bool from_mid_line) {
  ParagraphCut best;
  size_t line = from;  // the start of the last line, or from within it
  bool long_line = from_mid_line;
  for (size_t nl = text.find('\n', from); nl != std::string_view::npos; nl = text.find('\n', nl + 1)) {
    line = nl + 1;
    long_line = false;
    // After an empty line a letter begins another paragraph, not more of
    // this one.
    const char before = nl > 0 ? text[nl - 1] : '\n';
    if (line < text.size() && asciiLetter(text[line]) && before != ' ' && before != '\\' && before != '\r' &&
        before != '\t' && before != '\n') {
      best = {line, false};
    }
  }
  if (!long_line && text.size() - line < kLongLine) return best;
  // Letters still arriving may yet reach back over a cut close to the end
  // (those before an "@" become an address): once cuts follow each other
  // closely, the line's last stretch is left to the next one.
  const size_t margin = long_line ? kMidLineMargin : 0;
  if (text.size() < line + 1 + margin) return best;
  const size_t highest = text.size() - 1 - margin;
  const size_t lowest = std::max(line + 1, highest + 1 > kMidLineSearch ? highest + 1 - kMidLineSearch : 0);
  for (size_t p = highest; p >= lowest; --p) {
    if (!asciiLetter(text[p]) || !asciiAlnum(text[p - 1])) continue;
    // The word the cut falls in, as far as it has arrived, must not reach
    // back over it either.
    if (PieceableLine(text.substr(line, p - line)) && !wordReachesBack(text.substr(p))) return {p, true};
    break;
  }
  return best;
}

bool TailReachesBack(std::string_view tail, bool mid_line) {
  // Two scans for one byte each: a set of two is searched a byte at a time.
  if (tail.find('\t') != std::string_view::npos || tail.find('\r') != std::string_view::npos) return true;
  for (size_t start = 0; start <= tail.size();) {
    size_t nl = tail.find('\n', start);
    size_t end = nl == std::string_view::npos ? tail.size() : nl;
    if (underlineOrDelimiter(tail.substr(start, end - start))) return true;
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return mid_line && wordReachesBack(tail);
}

}  // namespace mivra::term::md
