#include "tui/selection.h"

#include <algorithm>
#include <cstdlib>

#include "term/ansi.h"
#include "term/cut.h"
#include "term/layout.h"
#include "term/wrap.h"

namespace mivra::tui {

namespace {

struct Range {
  cellPos first, last;
};

Range ordered(cellPos a, cellPos b) {
  if (b.line < a.line || (b.line == a.line && b.col < a.col)) std::swap(a, b);
  return {a, b};
}

// Covered cells [from, to) of line i, clamped to the width.
std::pair<int, int> covered(const Range& r, int64_t i, int width) {
  int64_t from = i == r.first.line ? r.first.col : 0;
  int64_t to = i == r.last.line ? r.last.col + 1 : width;
  from = std::clamp<int64_t>(from, 0, width);
  to = std::clamp<int64_t>(to, 0, width);
  return {static_cast<int>(from), static_cast<int>(to)};
}

std::string dropQuoteBar(std::string s) {
  for (std::string_view bar : {std::string_view("  │ "), std::string_view("┃ ")}) {
    if (s.rfind(bar, 0) == 0) return s.substr(bar.size());
  }
  return s;
}

// How a rendered line goes on into the next: a line feed of the text, or a
// soft break that wrapping made (term/wrap.h), which a copy takes back.
enum class Join { kLine, kSpace, kDirect };

// Takes the soft-break marks out of line and tells which one it held.
Join takeBreakMark(std::string& line) {
  Join join = Join::kLine;
  for (auto [mark, kind] : {std::pair{term::kBreakAtSpace, Join::kSpace}, std::pair{term::kBreakInWord, Join::kDirect}}) {
    for (size_t at = line.find(mark); at != std::string::npos; at = line.find(mark, at)) {
      line.erase(at, mark.size());
      join = kind;
    }
  }
  return join;
}

}  // namespace

std::string applySelectionHighlight(std::string_view text, cellPos a, cellPos b, int width) {
  if (width <= 0) return std::string(text);
  const Range r = ordered(a, b);
  std::vector<std::string> lines = term::SplitLines(text);
  for (int64_t i = std::max<int64_t>(r.first.line, 0); i <= r.last.line && i < static_cast<int64_t>(lines.size());
       ++i) {
    auto [from, to] = covered(r, i, width);
    if (from >= to) continue;
    std::string& line = lines[static_cast<size_t>(i)];
    const std::string padded = term::PadRight(line, width);
    line = term::Cut(padded, from) + "\x1b[0m\x1b[7m" + term::Strip(term::Slice(padded, from, to)) + "\x1b[27m" +
           term::Slice(padded, to, width);
  }
  return term::JoinLines(lines);
}

std::string extractSelectionText(std::string_view text, cellPos a, cellPos b, int width) {
  if (width <= 0 || a == b) return "";
  const Range r = ordered(a, b);
  std::vector<std::string> lines = term::SplitLines(text);
  std::vector<std::string> out;
  // A row that wrapping broke off the one before is given back as part of
  // that line: without its bar or indentation and without a line feed.
  Join before = Join::kLine;  // how the line above the current one goes on
  for (int64_t i = r.first.line; i <= r.last.line; ++i) {
    if (i >= static_cast<int64_t>(lines.size())) break;
    if (i < 0) {
      out.emplace_back();
      continue;
    }
    std::string& line = lines[static_cast<size_t>(i)];
    const Join join = takeBreakMark(line);
    const bool goesOn = before != Join::kLine && i > r.first.line;
    const Join joinedBy = before;
    before = join;
    auto [from, to] = covered(r, i, width);
    if (from >= to) {
      out.emplace_back();
      continue;
    }
    std::string s = term::Strip(term::Slice(line, from, to));
    if (from == 0) s = dropQuoteBar(std::move(s));
    if (goesOn) s.erase(0, std::min(s.find_first_not_of(' '), s.size()));
    s.erase(s.find_last_not_of(' ') + 1);
    if (goesOn && !out.empty()) {
      if (joinedBy == Join::kSpace && !out.back().empty() && !s.empty()) out.back() += ' ';
      out.back() += s;
    } else {
      out.push_back(std::move(s));
    }
  }
  return term::JoinLines(out);
}

bool isSSHSession() {
  for (const char* name : {"SSH_TTY", "SSH_CONNECTION"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

term::Cmd clipboardWriteCmd(const std::string& text,
                            const std::function<base::Status(const std::string&)>& writeNative) {
  if (isSSHSession() || !writeNative) return term::SetClipboard(text);
  if (writeNative(text).ok()) return {};
  return term::SetClipboard(text);
}

term::Cmd clearCopyHintCmd() { return term::After(std::chrono::milliseconds(1500), copyHintClearMsg{}); }

}  // namespace mivra::tui
