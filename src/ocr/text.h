#pragma once
// The text side of recognition: the recognition input width, the character
// table, greedy CTC decoding of the score rows, and grouping regions into lines.

#include <cstddef>
#include <string>
#include <vector>

#include "base/result.h"
#include "ocr/image.h"

namespace mivra::ocr {

// One recognised region: trimmed, never empty text and its box in image pixels.
struct Result {
  std::string Text;
  Box Bounds;
};

constexpr int kRecHeight = 48;

// Width of the recognition input for a w x h crop: the aspect ratio at height
// 48, truncated, then kept within 32..1280.
int recInputWidth(int w, int h);

// The character table: index 0 the blank (""), then each line of the file as
// it is (one trailing "\r" dropped, empty lines kept), then " " last.
// Errors: "open dict: <cause>", or the line reader's when a line passes 1 MiB.
base::Result<std::vector<std::string>> loadDict(const std::string& path);

// Greedy CTC over t rows of c scores (row-major): the best index of each row
// (the lowest on ties) adds its entry unless it is the blank, repeats the
// previous row's index, or lies past the table.
std::string ctcGreedyDecode(const float* scores, size_t t, size_t c, const std::vector<std::string>& charset);

// Regions in order joined by " " within a line and lines by "\n"; a region
// starts a new line when its vertical centre is at least its own half height
// plus one away from the previous region's.
std::string groupLines(const std::vector<Result>& results);

}  // namespace mivra::ocr
