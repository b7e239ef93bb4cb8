#pragma once
// Segment limits for tests that compare a text cut into segments with the
// same text parsed whole.

#include <cstdint>

#include "term/markdown_segments.h"

namespace mivra::term::md {

// Limits small enough that a test's text is cut wherever it may be.
inline SegmentLimits CutEverywhere() {
  SegmentLimits l;
  l.min_text = 0;
  l.blocks = 1;
  l.long_line = 40;
  l.piece = 8;
  l.code_step = 16;
  l.paragraph_step = 16;
  return l;
}

// Limits under which no text is ever cut.
inline SegmentLimits CutNowhere() {
  SegmentLimits l;
  l.min_text = SIZE_MAX;
  return l;
}

}  // namespace mivra::term::md
