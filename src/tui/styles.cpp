/*
 * Colours and line shaping for the transcript, in one pass from theme to prefixed lines. The one
 * process-wide theme holds a set of colour roles; switching variant replaces that set and then
 * rebuilds the few styles kept between frames. The bar, bubble and reasoning functions instead
 * build their styles on each call from the roles in force, so they follow a switch without any
 * rebuild. Bars, bubbles and indentation share one line prefixer that neither wraps nor measures,
 * so text has to be wrapped before it gets there. Padding to a fixed width is separate and
 * measures display cells, not bytes.
 */
#include "tui/styles.h"

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "term/ansi.h"
#include "term/cut.h"
#include "term/width.h"

namespace mivra::tui {
namespace {

// The stored palette-name style before any theme is applied.
constexpr int kPaletteNameUnthemed = 15;

// Called on every frame for the rows on screen: one pass into one buffer.
void appendPrefixedLines(std::string& out, std::string_view text, std::string_view prefix) {
  // Each pass copies one line together with its line feed, and the last pass copies what follows
  // the final line feed, even when that is nothing. With the prefix "> ", "a\nb" becomes "> a\n>
  // b", and "a\n" becomes "> a\n> ". An empty text would yield the prefix alone, which is why
  // callers return early for it.
  for (size_t start = 0;;) {
    const size_t nl = text.find('\n', start);
    out.append(prefix);
    if (nl == std::string_view::npos) {
      out.append(text.substr(start));
      return;
    }
    out.append(text.substr(start, nl + 1 - start));
    start = nl + 1;
  }
}

std::string prefixLines(std::string_view text, std::string_view prefix) {
  // Line feeds plus one is the number of prefixes written, so the reservation is the exact result
  // size in bytes: "a\nb" with a two-byte prefix needs 3 + 2 * 2 = 7. A count that drifted from
  // the loop above would cost a reallocation, not correctness.
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  std::string out;
  out.reserve(text.size() + lines * prefix.size());
  appendPrefixedLines(out, text, prefix);
  return out;
}

}  // namespace

// The default member values of ColorRoles are the dark variant, so changing a default there
// changes the dark theme.
ColorRoles darkColorRoles() { return ColorRoles{}; }

// Starts from the dark defaults and overwrites them, so a role added to ColorRoles but not set
// here shows its dark colour in the light theme too. colorRule is 67 in both variants.
ColorRoles lightColorRoles() {
  ColorRoles r;
  r.colorAccent = 31;
  r.colorMuted = 245;
  r.colorText = 238;
  r.colorBright = 232;
  r.colorThumb = 244;
  r.colorAssistantBar = 97;
  r.colorToolsBar = 172;
  r.colorSystemBar = 245;
  r.colorThinking = 245;
  r.colorBubbleText = 236;
  r.colorBubbleBar = 31;
  r.colorSpinner = 61;
  r.colorCursor = 31;
  r.colorBannerTag = 244;
  r.colorRule = 67;
  r.bannerGradient = {31, 32, 33, 27, 26};
  return r;
}

Theme::Theme() {
  rebuildStyles();
  // Must follow rebuildStyles(), which sets this style from colorBright. The override lasts until
  // the first apply() or rebuildStyles() call replaces it.
  paletteName_ = term::Style().Foreground(kPaletteNameUnthemed).Bold();
}

bool Theme::apply(bool dark) {
  // dark_ already starts as true, so comparing it alone would turn a first apply(true) into a
  // no-op and leave the unthemed palette-name style in place. applied_ is what lets that first
  // call through.
  if (applied_ && dark == dark_) return false;
  dark_ = dark;
  applied_ = true;
  roles_ = dark ? darkColorRoles() : lightColorRoles();
  rebuildStyles();
  return true;
}

// Reads roles_ only, so it has to run after roles_ is assigned, as apply() does. A new stored
// style needs a line here, or it keeps the colours of the previous variant after a switch.
void Theme::rebuildStyles() {
  prompt_ = term::Style().Foreground(roles_.colorAccent).Bold();
  thumb_ = term::Style().Foreground(roles_.colorThumb);
  paletteName_ = term::Style().Foreground(roles_.colorBright).Bold();
}

Theme& theme() {
  // Built on the first call, so code that runs during static initialization in another translation
  // unit still gets a constructed theme.
  static Theme t;
  return t;
}

// Kinds are matched by exact, case-sensitive text; an unknown or empty kind falls through to the
// system bar colour.
int barColorFor(std::string_view kind) {
  const ColorRoles& c = colors();
  if (kind == "assistant") return c.colorAssistantBar;
  if (kind == "tools") return c.colorToolsBar;
  if (kind == "thinking") return c.colorThinking;
  return c.colorSystemBar;
}

std::string dimThinking(std::string_view text, int width, bool markBreaks) {
  if (text.empty()) return "";
  term::Style st = term::Style().Foreground(colors().colorThinking).Italic().MarkBreaks(markBreaks);
  // Left unset for zero or negative widths, so such a call asks for no wrapping.
  if (width > 0) st.Width(width);
  return st.Render(term::Strip(text));
}

// Adds cells to every line without wrapping: four for "thinking" and "tools" (two spaces, the bar,
// one space) and two for other kinds, counting the bar as one cell. To fit 80 columns, the text
// must arrive wrapped to 76 or 78.
std::string applyQuoteBar(std::string_view rendered, std::string_view kind) {
  if (rendered.empty()) return "";
  const bool thin = kind == "thinking" || kind == "tools";
  std::string prefix = thin ? "  " : "";
  prefix += term::Style().Foreground(barColorFor(kind)).Render(thin ? "│" : "┃");
  prefix += ' ';
  return prefixLines(rendered, prefix);
}

std::string renderUserBubble(std::string_view text, int width, bool markBreaks) {
  if (text.empty() || width <= 0) return std::string(text);
  const ColorRoles& c = colors();
  // One cell is kept back for the bar added below: at width 80 the block is laid out at 79 and the
  // bar makes 80. The floor of 1 keeps the block width positive when width is 1.
  std::string block = term::Style()
                          .Foreground(c.colorBubbleText)
                          .Width(std::max(width - 1, 1))
                          .Padding(0, 1, 0, 1)
                          .MarkBreaks(markBreaks)
                          .Render(text);
  // No space follows the bar, unlike in applyQuoteBar, because the block's left padding already
  // separates it from the text.
  return prefixLines(block, term::Style().Foreground(c.colorBubbleBar).Render("┃"));
}

std::string indentBlock(std::string_view text, std::string_view prefix) {
  if (text.empty()) return "";
  return prefixLines(text, prefix);
}

int lineDisplayWidth(std::string_view line) { return term::StringWidth(line); }

std::string padLinesToWidth(std::string_view text, int width) {
  if (width <= 0) return std::string(text);
  // Declared outside the if because text is pointed at it there and is still read by the split
  // below; a string local to that block would leave the view dangling.
  std::string normalized;
  if (text.find('\r') != std::string_view::npos) {
    // CR LF pairs go first. Replacing lone CRs first would turn each pair into two line feeds and
    // add an empty line.
    normalized = base::ReplaceAll(text, "\r\n", "\n");
    std::replace(normalized.begin(), normalized.end(), '\r', '\n');
    text = normalized;
  }
  std::vector<std::string> lines = base::Split(text, "\n");
  for (auto& line : lines) {
    const int w = lineDisplayWidth(line);
    // A cut can stop one cell short when a two-cell character crosses the limit. For "a中中" at
    // width 4, "a中" takes 3 cells and the next character would reach 5, so PadRight supplies the
    // missing cell. A line already at the exact width matches neither branch and stays as it is.
    if (w > width) line = term::PadRight(term::Cut(line, width), width);
    else if (w < width) line.append(static_cast<size_t>(width - w), ' ');
  }
  return base::Join(lines, "\n");
}

}  // namespace mivra::tui
