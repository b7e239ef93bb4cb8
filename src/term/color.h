#pragma once
// Colour capability of the terminal. Styles are written in ANSI-256 colours
// and fall back to the 16 basic ones, or none, by the profile in force.

#include <string>
#include <string_view>

namespace mivra::term {

enum class ColorProfile { kNoColor, kAnsi16, kAnsi256 };

// The profile from TERM and COLORTERM: 256 colours for "*256color*",
// "truecolor"/"24bit" COLORTERM and the common modern terminals; none for
// "dumb"; 16 otherwise.
ColorProfile DetectColorProfile(std::string_view term, std::string_view colorterm);
// DetectColorProfile of this process's TERM and COLORTERM (unset reads as "").
ColorProfile ColorProfileFromEnvironment();

// Process-wide; set once at start-up, before rendering threads exist.
// Defaults to kAnsi256.
void SetColorProfile(ColorProfile p);
ColorProfile CurrentColorProfile();

// The nearest of the 16 basic colours to an ANSI-256 colour.
int NearestBasicColor(int c256);

// The colour an ANSI-256 colour stands for, as "#rrggbb" (the form terminals
// take in colour-setting OSC sequences).
std::string ColorSpec(int c256);

// Which of a cell's two colours an SGR sequence sets.
enum class ColorLayer { kForeground, kBackground };

// SGR parameters selecting colour c for the given layer, by the current
// profile: "38;5;c"/"48;5;c", "3x"/"9x"/"4x"/"10x", or "" without colour.
std::string ColorParams(int c, ColorLayer layer);

}  // namespace mivra::term
