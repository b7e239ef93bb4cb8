/*
 * Converts between scroll offsets and rows of the divider track. Drawing turns an offset into a
 * thumb and paints its cells over a plain track; dragging turns a row back into an offset. Both
 * use the same thumb size, so they agree on how far it can travel.
 */
#include "tui/scrollbar.h"

#include <algorithm>
#include <cstdint>

#include "term/style.h"
#include "tui/styles.h"

namespace mivra::tui {
namespace {

constexpr const char* kTrackGlyph = "┃";

// Products in 64 bits: a long transcript times a tall track must not wrap.
int scaled(int64_t a, int64_t b, int64_t c) { return static_cast<int>(a * b / c); }

// Callers first rule out a total of 0 and a track below 1, which the division and the clamp need.
int thumbSize(const ScrollState& s, int track) { return std::clamp(scaled(track, s.visible, s.total), 1, track); }

}  // namespace

std::optional<ScrollThumb> scrollbarThumb(const ScrollState& s, int count) {
  if (count <= 0 || s.visible <= 0 || s.visible >= s.total) return std::nullopt;
  const int thumb = thumbSize(s, count);
  const int largest = s.total - s.visible;
  // With total 100, visible 20, offset 40 and 10 rows, the thumb is 2 rows tall and starts at 40 *
  // 8 / 80 = 4.
  const int position = scaled(std::min(largest, std::max(s.offset, 0)), count - thumb, largest);
  return ScrollThumb{std::min(count - thumb, position), thumb};
}

std::vector<std::string> scrollbarDividers(const ScrollState& s, int count) {
  const std::string track = term::Style().Foreground(colors().colorRule).Render(kTrackGlyph);
  std::vector<std::string> out(static_cast<size_t>(std::max(count, 0)), track);
  if (auto thumb = scrollbarThumb(s, count)) {
    const std::string glyph = theme().styleThumb().Render(kTrackGlyph);
    for (int i = thumb->start; i < thumb->start + thumb->size && i < count; ++i) out[static_cast<size_t>(i)] = glyph;
  }
  return out;
}

std::optional<int> scrollOffsetForTrackRow(const ScrollState& s, int row, int track) {
  if (s.visible >= s.total || s.visible <= 0 || track <= 0) return std::nullopt;
  const int thumb = thumbSize(s, track);
  const int largest = s.total - s.visible;
  // Taking off half the thumb centres it on the pointer. A thumb as tall as the track leaves no
  // travel, and the division would be by 0.
  const int offset = track - thumb < 1 ? largest : scaled(largest, row - thumb / 2, track - thumb);
  return std::clamp(offset, 0, largest);
}

}  // namespace mivra::tui
