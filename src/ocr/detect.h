#pragma once
// The geometry of text detection: the model's input size, the regions of its
// probability map, their mapping back onto the image, and reading order.

#include <cstddef>
#include <utility>
#include <vector>

#include "ocr/image.h"

namespace mivra::ocr {

// The detection input for an image of w x h: the longer side at most 960,
// each side a multiple of 32 and at least 32. Returns {width, height}.
std::pair<int, int> detInputSize(int w, int h);

// Bounding rectangles (map pixels) of the 4-connected regions whose values
// reach threshold, in the order their first pixel is met scanning rows.
// A map holding fewer than w x h values has none.
std::vector<Box> segmentationToBoxes(const float* map, size_t count, int w, int h, float threshold);

// Map rectangles scaled onto an image of imgW x imgH from a map of mapW x
// mapH, padded by a quarter of their size on each side, clipped to the image,
// and kept only when wider and taller than 2 pixels.
std::vector<Box> mapBoxesToImage(const std::vector<Box>& rects, int mapW, int mapH, int imgW, int imgH);

// Reading order: a box goes first when its top is clearly higher (by more than
// half the taller one's height), else when its left edge is further left.
bool readsBefore(const Box& a, const Box& b);

// Sorts into reading order. readsBefore is not a strict weak ordering (it is
// not transitive), so a library sort may misbehave with it; this sort stays
// in bounds whatever the comparison says.
void sortReadingOrder(std::vector<Box>& boxes);

}  // namespace mivra::ocr
