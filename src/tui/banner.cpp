/*
 * Draws the banner as text rows that all have the same width: a rule, three letter rows padded by
 * padBannerRow, and the rule again. Each letter row is put together by letterRow from one slice of
 * every glyph, so a change in glyph size has to be matched by the row constant. The version line
 * is built separately and is centred by leading spaces only.
 */
#include "tui/banner.h"

#include <array>

#include "base/text.h"
#include "term/cut.h"
#include "term/style.h"
#include "term/width.h"
#include "tui/styles.h"

namespace mivra::tui {
namespace {

// Narrower panels show no banner.
constexpr int kBannerMinWidth = 21;
constexpr int kLetterRowCells = 21;  // two spaces, five letters of three, four gaps
constexpr std::string_view kTag = "code";

// Three rows of three cells per letter of the product's name.
constexpr std::array<std::array<std::string_view, 3>, 5> kGlyphs = {{
    {"█▄█", "█ █", "▀ ▀"},
    {" ▀ ", " █ ", " ▀ "},
    {"█ █", "█ █", " ▀ "},
    {"█▀▄", "█▀▄", "▀ ▀"},
    {"▄▀▄", "█▀█", "▀ ▀"},
}};

// Glyph j takes gradient colour j, so bannerGradient needs an entry for each of the five glyphs.
std::string letterRow(size_t row) {
  const ColorRoles& c = colors();
  std::string out = "  ";
  for (size_t j = 0; j < kGlyphs.size(); ++j) {
    if (j) out += ' ';
    out += term::Style().Foreground(c.bannerGradient[j]).Render(kGlyphs[j][row]);
  }
  return out;
}

}  // namespace

std::string padBannerRow(std::string_view row, int width) { return term::PadRight(row, width); }

std::string renderBanner(int width) {
  if (width < kBannerMinWidth) return "";
  const std::string rule = term::Style().Foreground(colors().colorRule).Render(base::Repeat("─", width));
  std::string out = rule;
  for (size_t i = 0; i < 3; ++i) {
    std::string row = letterRow(i);
    // 21 + 4 + 1 = 26 cells: at widths 21 to 25 the letters appear without the tag.
    const int tagged = kLetterRowCells + static_cast<int>(kTag.size()) + 1;
    if (i == 2 && width >= tagged) row += " " + term::Style().Foreground(colors().colorBannerTag).Render(kTag);
    out += "\n" + padBannerRow(row, width);
  }
  return out + "\n" + rule;
}

std::string versionLine(std::string_view version, std::string_view latestVersion, bool upgradeAvailable, int width) {
  std::string line = term::Style().Foreground(colorDim).Render("v" + std::string(version.empty() ? "dev" : version));
  if (upgradeAvailable && !latestVersion.empty()) {
    line += " " + term::Style().Foreground(colors().colorAccent).Bold().Render("↑ " + std::string(latestVersion));
  }
  const int visible = term::StringWidth(line);
  // With width 40 and 6 visible cells, 17 spaces go in front; a line already as wide as the panel
  // is left uncut.
  if (visible < width) line.insert(0, static_cast<size_t>((width - visible) / 2), ' ');
  return line;
}

}  // namespace mivra::tui
