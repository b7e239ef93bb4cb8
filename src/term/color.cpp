/*
 * Turns ANSI-256 colour numbers into SGR parameters or hex strings. The depth in use is one
 * process-wide atomic that changes only through SetColorProfile: detecting a profile returns it
 * and stores nothing, so the caller has to pass it on. ColorParams reads the atomic at each call
 * and, for 16 colours, maps down through NearestBasicColor, which compares the RGB values from
 * rgbOf. ColorSpec takes no notice of the profile.
 */
#include "term/color.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace mivra::term {
namespace {

std::atomic<ColorProfile> g_profile{ColorProfile::kAnsi256};

struct Rgb {
  int r, g, b;
};

Rgb rgbOf(int c) {
  static const Rgb basic[16] = {{0, 0, 0},       {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
                                {0, 0, 238},     {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
                                {127, 127, 127}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                {92, 92, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  if (c < 16) return basic[c];
  if (c < 232) {
    int i = c - 16;
    // The cube's steps are uneven: 0 stays 0, then come 95, 135 and so on up to 255. For c = 208,
    // i is 192, which splits into 5, 2 and 0 and gives 255, 135, 0.
    auto level = [](int v) { return v == 0 ? 0 : 55 + v * 40; };
    return {level(i / 36), level((i / 6) % 6), level(i % 6)};
  }
  int v = 8 + (c - 232) * 10;
  return {v, v, v};
}

}  // namespace

ColorProfile DetectColorProfile(std::string_view term, std::string_view colorterm) {
  if (term == "dumb") return ColorProfile::kNoColor;
  if (colorterm == "truecolor" || colorterm == "24bit") return ColorProfile::kAnsi256;
  for (std::string_view t : {"256color", "kitty", "alacritty", "wezterm", "ghostty", "foot", "tmux"}) {
    if (term.find(t) != std::string_view::npos) return ColorProfile::kAnsi256;
  }
  return ColorProfile::kAnsi16;
}

ColorProfile ColorProfileFromEnvironment() {
  const char* term = std::getenv("TERM");
  const char* colorterm = std::getenv("COLORTERM");
  return DetectColorProfile(term ? term : "", colorterm ? colorterm : "");
}

void SetColorProfile(ColorProfile p) { g_profile.store(p); }
ColorProfile CurrentColorProfile() { return g_profile.load(); }

int NearestBasicColor(int c256) {
  if (c256 < 16) return c256;
  Rgb want = rgbOf(c256);
  int best = 0, best_d = INT_MAX;
  for (int i = 0; i < 16; ++i) {
    Rgb c = rgbOf(i);
    int d = (c.r - want.r) * (c.r - want.r) + (c.g - want.g) * (c.g - want.g) + (c.b - want.b) * (c.b - want.b);
    // The strict comparison keeps the lower index when two colours are equally near.
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

std::string ColorSpec(int c256) {
  const Rgb c = rgbOf(c256 < 0 || c256 > 255 ? 0 : c256);
  // Room for "#", six hex digits and the terminating null.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  return buf;
}

std::string ColorParams(int c, ColorLayer layer) {
  if (c < 0 || c > 255) return "";
  const bool background = layer == ColorLayer::kBackground;
  switch (CurrentColorProfile()) {
    case ColorProfile::kNoColor:
      return "";
    case ColorProfile::kAnsi16: {
      int b = NearestBasicColor(c);
      // Basic colour 9 gives 90 + 1 = 91, or 101 as a background; colour 1 gives 31 or 41.
      int base = (b < 8 ? 30 : 90) + (background ? 10 : 0);
      return std::to_string(base + b % 8);
    }
    case ColorProfile::kAnsi256:
      return (background ? "48;5;" : "38;5;") + std::to_string(c);
  }
  return "";
}

}  // namespace mivra::term
