#include "term/markdown_guard.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mivra::term::md {
namespace {

bool isPunct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// Openers the inline parser pairs up or stacks: emphasis, strikethrough,
// links and images.
bool isDelimiter(char c) { return c == '*' || c == '_' || c == '~' || c == '[' || c == '!'; }

// Length of the container marker at s[i] with the blank after it, or 0.
size_t markerLength(std::string_view s, size_t i) {
  size_t j = i;
  while (j < s.size() && j - i < 3 && s[j] == ' ') ++j;
  if (j >= s.size()) return 0;
  auto blankAt = [&](size_t k) { return k < s.size() && IsSpaceOrTab(s[k]); };
  if (s[j] == '>') return j + 1 + (blankAt(j + 1) ? 1 : 0) - i;
  if ((s[j] == '-' || s[j] == '+' || s[j] == '*') && blankAt(j + 1)) return j + 2 - i;
  size_t d = j;
  while (d < s.size() && d - j < 9 && s[d] >= '0' && s[d] <= '9') ++d;
  if (d > j && d < s.size() && (s[d] == '.' || s[d] == ')') && blankAt(d + 1)) return d + 2 - i;
  return 0;
}

// Columns of indentation at the start of line, tabs counted as 4.
size_t indentOf(std::string_view line) {
  size_t cols = 0;
  for (char c : line) {
    if (c == ' ') ++cols;
    else if (c == '\t') cols += 4;
    else break;
  }
  return cols;
}

// A line of one of "*_-" and blanks: a rule or a heading underline, never
// inline text.
bool isRuleLine(std::string_view s) {
  char ch = 0;
  for (char c : s) {
    if (IsSpaceOrTab(c)) continue;
    if ((c != '*' && c != '_' && c != '-') || (ch && c != ch)) return false;
    ch = c;
  }
  return ch != 0;
}

// The fence ("```", "~~~~", …) opening s after its indentation, or {0, 0}.
struct Fence {
  char ch = 0;
  size_t len = 0;
};
Fence fenceAt(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsSpaceOrTab(s[i])) ++i;
  if (i >= s.size() || (s[i] != '`' && s[i] != '~')) return {};
  size_t j = i;
  while (j < s.size() && s[j] == s[i]) ++j;
  return j - i >= 3 ? Fence{s[i], j - i} : Fence{};
}

// The backtick runs of a line as the inline parser sees them, each with the
// index of the next run of the same length (the end of its code span), or
// npos when none closes it.
struct Tick {
  size_t pos;
  size_t len;
  size_t close = std::string_view::npos;
};
std::vector<Tick> backtickRuns(std::string_view s) {
  std::vector<Tick> runs;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\\' && i + 1 < s.size() && isPunct(s[i + 1])) {
      i += 2;
    } else if (s[i] == '`') {
      size_t j = i;
      while (j < s.size() && s[j] == '`') ++j;
      runs.push_back({i, j - i});
      i = j;
    } else {
      ++i;
    }
  }
  std::unordered_map<size_t, size_t> next;  // run length -> index of its next run
  for (size_t k = runs.size(); k-- > 0;) {
    auto it = next.find(runs[k].len);
    if (it != next.end()) runs[k].close = it->second;
    next[runs[k].len] = k;
  }
  return runs;
}

// What a line holds that the guard acts on, found in one pass.
struct LineCounts {
  size_t pipes = 0;
  size_t brackets = 0;
  size_t longest_run = 0;  // of delimiters
};
// How countLine takes a byte: most are passed over at one look.
enum CountClass : unsigned char { kOther, kDelimiter, kBracket, kBackslash, kPipe };

constexpr std::array<unsigned char, 256> countClasses() {
  std::array<unsigned char, 256> t{};
  for (char c : std::string_view("*_~!")) t[static_cast<unsigned char>(c)] = kDelimiter;
  t['['] = kBracket;
  t['\\'] = kBackslash;
  t['|'] = kPipe;
  return t;
}
constexpr std::array<unsigned char, 256> kCountClasses = countClasses();

LineCounts countLine(std::string_view s) {
  LineCounts n;
  size_t run = 0;
  const size_t size = s.size();
  auto cls_at = [&](size_t i) { return kCountClasses[static_cast<unsigned char>(s[i])]; };
  for (size_t i = 0; i < size; ++i) {
    if (cls_at(i) == kOther) {
      run = 0;
      // Four bytes a look over plain text.
      while (i + 5 <= size && (cls_at(i + 1) | cls_at(i + 2) | cls_at(i + 3) | cls_at(i + 4)) == kOther) i += 4;
      continue;
    }
    const unsigned char cls = cls_at(i);
    if (cls <= kBracket) {
      n.longest_run = std::max(n.longest_run, ++run);
      if (cls == kBracket) ++n.brackets;
      continue;
    }
    run = 0;
    if (cls == kBackslash) {
      if (i + 1 < size && isPunct(s[i + 1])) ++i;
    } else {
      ++n.pipes;
    }
  }
  return n;
}

void appendLiteral(std::string_view s, bool stand_ins, std::string& out) {
  size_t at = out.size();
  out.resize(at + s.size() * (stand_ins ? 3 : 2));
  char* p = out.data() + at;
  for (char c : s) {
    if (stand_ins) {
      auto u = static_cast<unsigned char>(c);
      *p++ = '\xEE';
      *p++ = static_cast<char>(0x80 | (u >> 6));
      *p++ = static_cast<char>(0x80 | (u & 0x3F));
    } else {
      *p++ = '\\';
      *p++ = c;
    }
  }
}

bool holdsStandIns(std::string_view s) {
  for (size_t p = s.find('\xEE'); p != std::string_view::npos; p = s.find('\xEE', p + 1)) {
    if (p + 1 < s.size() && (s[p + 1] == '\x80' || s[p + 1] == '\x81')) return true;
  }
  return false;
}

// Copies a line of inline text, escaping delimiter runs past their bound and,
// on a line of too many columns or brackets, the pipes or the brackets; code
// spans are copied as they are.
// Returns whether it changed anything; with no out, only tells.
bool guardInline(std::string_view s, bool stand_ins, std::string* out_or_null) {
  LineCounts counts = countLine(s);
  bool escape_pipes = counts.pipes > kMaxTableColumns;
  bool escape_brackets = counts.brackets > kMaxLineBrackets;
  if (!escape_pipes && !escape_brackets && counts.longest_run <= kMaxDelimiterRun) {
    if (out_or_null) out_or_null->append(s);
    return false;
  }
  if (!out_or_null) return true;
  std::string& out = *out_or_null;
  std::vector<Tick> ticks;
  if (s.find('`') != std::string_view::npos) ticks = backtickRuns(s);
  size_t tick = 0;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\\' && i + 1 < s.size() && isPunct(s[i + 1])) {
      out.append(s.substr(i, 2));
      i += 2;
    } else if (c == '`' && tick < ticks.size()) {  // runs are found as this loop finds them
      const Tick& t = ticks[tick];
      size_t end = t.close == std::string_view::npos ? t.pos + t.len : ticks[t.close].pos + ticks[t.close].len;
      tick = t.close == std::string_view::npos ? tick + 1 : t.close + 1;
      out.append(s.substr(i, end - i));
      i = end;
    } else if (c == '|' && escape_pipes) {
      out += "\\|";
      ++i;
    } else if ((c == '[' || c == ']') && escape_brackets) {
      appendLiteral(s.substr(i, 1), stand_ins, out);
      ++i;
    } else if (isDelimiter(c)) {
      size_t j = i;
      bool bracket = false;
      for (; j < s.size() && isDelimiter(s[j]); ++j) bracket |= s[j] == '[';
      // A literal bracket takes the "!" or emphasis before it along, or each
      // would still cost the parser a node of its own.
      if (j - i > kMaxDelimiterRun || (bracket && escape_brackets)) appendLiteral(s.substr(i, j - i), stand_ins, out);
      else out.append(s.substr(i, j - i));
      i = j;
    } else {
      size_t j = i + 1;
      while (j < s.size() && s[j] != '\\' && s[j] != '`' && s[j] != '|' && s[j] != ']' && !isDelimiter(s[j])) ++j;
      out.append(s.substr(i, j - i));
      i = j;
    }
  }
  return true;
}

// Where one line stands in the code blocks around it.
struct CodeState {
  bool stand_ins = true;    // over-long runs become stand-ins, not escapes
  bool changed = false;     // some line came out different
  Fence fence;              // the open fence, ch == 0 when none
  bool after_break = true;  // the line before was blank or indented code
};

// Copies one line (without its line feed) to out: its container markers
// capped, and its text guarded unless it is code. With no out it only moves
// code on and tells whether the line would change.
void guardLine(std::string_view line, CodeState& code, std::string* out) {
  size_t pos = 0;
  size_t copied = 0;
  for (int count = 0;; ++count) {
    size_t len = markerLength(line, pos);
    if (len == 0) break;
    if (count >= kMaxLineMarkers) {
      if (out) out->append(line.substr(copied, pos - copied));
      copied = pos + len;
      code.changed = true;
    }
    pos += len;
  }
  if (out) out->append(line.substr(copied, pos - copied));
  std::string_view rest = line.substr(pos);
  Fence f = fenceAt(rest);
  bool blank = rest.find_first_not_of(" \t\r") == std::string_view::npos;
  bool verbatim = true;
  if (code.fence.ch) {
    if (f.ch == code.fence.ch && f.len >= code.fence.len) code.fence = {};
  } else if (f.ch) {
    code.fence = f;
  } else if (!(indentOf(line) >= 4 && code.after_break) && !isRuleLine(rest)) {
    verbatim = false;
  }
  code.after_break = blank || (verbatim && !code.fence.ch && indentOf(line) >= 4 && code.after_break);
  if (!verbatim) code.changed |= guardInline(rest, code.stand_ins, out);
  else if (out) out->append(rest);
}

}  // namespace

// The copy is only made from the first line that changes: ordinary text,
// which needs none, costs one reading and no copy.
Guarded GuardMarkdown(std::string_view markdown, bool earlier_stand_ins) {
  std::string out;
  CodeState code;
  code.stand_ins = !earlier_stand_ins && !holdsStandIns(markdown);
  for (size_t start = 0; start < markdown.size();) {
    size_t nl = markdown.find('\n', start);
    size_t end = nl == std::string_view::npos ? markdown.size() : nl;
    std::string_view line = markdown.substr(start, end - start);
    CodeState before = code;
    guardLine(line, code, before.changed ? &out : nullptr);
    if (!before.changed && code.changed) {
      // Room for the worst case (a stand-in is three bytes for one) spares
      // copies as the text grows; pages never written cost nothing.
      out.reserve(3 * markdown.size());
      out.append(markdown.substr(0, start));
      code = before;
      guardLine(line, code, &out);
    }
    if (nl == std::string_view::npos) break;
    if (code.changed) out += '\n';
    start = nl + 1;
  }
  if (!code.changed) return {};
  return {std::move(out), true, code.stand_ins};
}

}  // namespace mivra::term::md

namespace mivra::term::md {

bool HoldsStandIns(std::string_view s) { return holdsStandIns(s); }

bool MayHoldAutolinks(std::string_view text) {
  return text.find(':') != std::string_view::npos || text.find('@') != std::string_view::npos ||
         text.find("www.") != std::string_view::npos;
}

std::string RestoreMarkdown(std::string rendered) {
  size_t w = rendered.find('\xEE');
  if (w == std::string::npos) return rendered;
  for (size_t r = w; r < rendered.size();) {
    auto b1 = static_cast<unsigned char>(r + 1 < rendered.size() ? rendered[r + 1] : 0);
    if (rendered[r] == '\xEE' && r + 2 < rendered.size() && (b1 == 0x80 || b1 == 0x81)) {
      rendered[w++] = static_cast<char>(((b1 & 0x3F) << 6) | (static_cast<unsigned char>(rendered[r + 2]) & 0x3F));
      r += 3;
    } else {
      rendered[w++] = rendered[r++];
    }
  }
  rendered.resize(w);
  return rendered;
}

}  // namespace mivra::term::md
