#pragma once
// The divider column between the chat and the status panel, which doubles
// as the transcript's scrollbar: where its thumb sits, and which offset a
// drag to a row of it means. Pure.

#include <optional>
#include <string>
#include <vector>

#include "term/viewport.h"

namespace mivra::tui {

// The scrolling state of the chat viewport, in wrapped rows.
struct ScrollState {
  int total = 0;    // rows of content
  int visible = 0;  // the viewport's height
  int offset = 0;   // first row shown
};

inline ScrollState scrollStateOf(const term::Viewport& v) { return {v.TotalLineCount(), v.Height(), v.YOffset()}; }

struct ScrollThumb {
  int start = 0;
  int size = 0;
};

// The thumb on a track count rows tall; none when everything fits.
std::optional<ScrollThumb> scrollbarThumb(const ScrollState& s, int count);

// count divider cells, top to bottom: the track glyph, or the thumb's.
std::vector<std::string> scrollbarDividers(const ScrollState& s, int count);

// The offset a press or drag at row of a track rows tall scrolls to: the
// top at row 0, the bottom at the last row, and the bottom for any row when
// the thumb fills the track. None when there is nothing to scroll.
std::optional<int> scrollOffsetForTrackRow(const ScrollState& s, int row, int track);

}  // namespace mivra::tui
