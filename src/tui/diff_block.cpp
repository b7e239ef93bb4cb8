/*
 * Walks a drawn segment once, line by line, with a single flag telling whether the current line
 * lies inside a diff block. Fence lines only switch that flag and are dropped. Inside a block the
 * sign found behind indentation and line number picks the colour; text elsewhere is passed on
 * unchanged.
 */
#include "tui/diff_block.h"

#include <vector>

#include "base/text.h"
#include "term/style.h"
#include "tui/styles.h"

namespace mivra::tui {
namespace {

constexpr int kAddedColor = 2;
constexpr int kRemovedColor = 1;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isFence(std::string_view line) {
  std::string_view t = base::TrimSpace(line);
  return t.starts_with("~~~") || t.starts_with("```");
}

std::string_view trimLeadingSpaces(std::string_view s) {
  size_t i = s.find_first_not_of(' ');
  return i == std::string_view::npos ? std::string_view() : s.substr(i);
}

}  // namespace

char diffSignByte(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  // Digits count as a line number only when a space follows, and just that one space is skipped: "
  // 12 +x" yields '+', "12+x" yields 0.
  if (i < line.size() && isDigit(line[i])) {
    while (i < line.size() && isDigit(line[i])) ++i;
    if (i >= line.size() || line[i] != ' ') return 0;
    ++i;
  }
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) return line[i];
  return 0;
}

std::string colorizeDiffBlock(std::string_view text) {
  if (text.find("~~~") == std::string_view::npos && text.find("```") == std::string_view::npos) {
    return std::string(text);
  }
  const term::Style added = term::Style().Foreground(kAddedColor);
  const term::Style removed = term::Style().Foreground(kRemovedColor);
  const term::Style note = term::Style().Foreground(colors().colorMuted);
  std::vector<std::string> kept;
  bool inDiff = false;
  for (const std::string& line : base::Split(text, "\n")) {
    if (isFence(line)) {
      // Inside a block the next fence closes it, whatever its text; outside, a fence opens one
      // only if its line contains "diff".
      inDiff = inDiff ? false : line.find("diff") != std::string::npos;
      continue;
    }
    if (!inDiff) {
      kept.push_back(line);
      continue;
    }
    const char sign = diffSignByte(line);
    if (sign == '+') kept.push_back(added.Render(line));
    else if (sign == '-') kept.push_back(removed.Render(line));
    else if (trimLeadingSpaces(line).starts_with("... (")) kept.push_back(note.Render(line));
    else kept.push_back(line);
  }
  return base::Join(kept, "\n");
}

}  // namespace mivra::tui
