#pragma once
// The interface's colour roles in a dark and a light variant, the styles
// kept between frames, and the per-kind pieces the transcript is drawn from
// (quote bars, the user bubble, dimmed reasoning, indentation, padding).
//
// Thread: roles, theme state and stored styles are written at start-up and
// afterwards only by applyTheme on the event-loop thread, where all rendering
// reads them; no lock is taken.

#include <array>
#include <string>
#include <string_view>

#include "term/style.h"

namespace mivra::tui {

// ANSI-256 colour numbers of the roles that follow the theme.
struct ColorRoles {
  int colorAccent = 51;
  int colorMuted = 240;
  int colorText = 252;
  int colorBright = 231;
  int colorThumb = 255;
  int colorAssistantBar = 141;
  int colorToolsBar = 215;
  int colorSystemBar = 242;
  int colorThinking = 240;
  int colorBubbleText = 231;
  int colorBubbleBar = 51;
  int colorSpinner = 99;
  int colorCursor = 51;
  int colorBannerTag = 250;
  int colorRule = 67;
  std::array<int, 5> bannerGradient = {51, 45, 39, 33, 27};
};

ColorRoles darkColorRoles();
ColorRoles lightColorRoles();

// Colours that never change with the theme.
inline constexpr int colorDim = 8;
inline constexpr int colorHeading = 12;

// The theme: the roles in force, which variant was applied, and the styles
// rebuilt from the roles. Starts dark with no variant applied.
class Theme {
 public:
  Theme();
  // Switches every role to the dark or light variant and rebuilds the styles;
  // false, changing nothing, when that variant is already applied. The first
  // call always applies.
  bool apply(bool dark);
  void rebuildStyles();

  const ColorRoles& roles() const { return roles_; }
  bool dark() const { return dark_; }
  bool applied() const { return applied_; }
  const term::Style& stylePrompt() const { return prompt_; }
  const term::Style& styleThumb() const { return thumb_; }
  const term::Style& stylePaletteName() const { return paletteName_; }

 private:
  ColorRoles roles_;
  bool dark_ = true;
  bool applied_ = false;
  term::Style prompt_, thumb_, paletteName_;
};

// The process's theme (event-loop thread only).
Theme& theme();
inline const ColorRoles& colors() { return theme().roles(); }
inline bool applyTheme(bool dark) { return theme().apply(dark); }
inline void rebuildStyles() { theme().rebuildStyles(); }

// text in an ANSI-256 foreground colour; dim in the fixed dim one.
inline std::string colored(int color, std::string_view text) { return term::Style().Foreground(color).Render(text); }
inline std::string dim(std::string_view text) { return colored(colorDim, text); }

// The quote-bar colour of a segment kind.
int barColorFor(std::string_view kind);

// Reasoning text in the thinking colour, italic, wrapped to width cells when
// width is positive; "" for an empty text. Control sequences in the text are
// removed first: reasoning comes from the model.
std::string dimThinking(std::string_view text, int width, bool markBreaks = false);

// Every line of a rendered segment behind its kind's bar; "" for "".
std::string applyQuoteBar(std::string_view rendered, std::string_view kind);

// The user's text in a padded bubble behind a bar, width cells wide; the
// text unchanged when it is empty or width is not positive.
std::string renderUserBubble(std::string_view text, int width, bool markBreaks = false);

// prefix in front of every line; "" stays "".
std::string indentBlock(std::string_view text, std::string_view prefix);

// Cells of one line by grapheme cluster, escape sequences counting zero.
int lineDisplayWidth(std::string_view line);

// Every line exactly width cells: padded with spaces, or cut (escape
// sequences kept) and then padded when a wide character straddled the cut.
// CR LF and lone CR count as line feeds. Unchanged when width <= 0.
std::string padLinesToWidth(std::string_view text, int width);

}  // namespace mivra::tui
