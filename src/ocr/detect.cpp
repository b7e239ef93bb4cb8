/*
 * Carries text regions from the detector's score map to image coordinates. segmentationToBoxes
 * scans the map and hands each unseen pixel at or above the threshold to floodRegion, which marks
 * the whole region in a shared seen array. mapBoxesToImage then rescales, pads and clips the
 * rectangles, and sortReadingOrder orders the result in place. Nothing is kept between calls.
 */
#include "ocr/detect.h"

#include <algorithm>
#include <cstdlib>

namespace mivra::ocr {
namespace {

constexpr int kMaxSide = 960;
constexpr int kAlign = 32;

// Rounds up to the next multiple, so 540 becomes 544 and 960 stays; the final max turns 0 into 32.
int alignUp(int v) {
  if (v % kAlign != 0) v = (v / kAlign + 1) * kAlign;
  return std::max(v, kAlign);
}

// Visits one region from its first pixel; the queue is the caller's, reused.
Box floodRegion(const float* map, int w, int h, float threshold, int sx, int sy, std::vector<char>& seen,
                std::vector<int>& queue) {
  queue.clear();
  queue.push_back(sy * w + sx);
  // Marking on push rather than on visit keeps a pixel from entering the queue twice.
  seen[sy * w + sx] = 1;
  Box r{sx, sy, sx, sy};
  static constexpr int kDx[4] = {-1, 1, 0, 0};
  static constexpr int kDy[4] = {0, 0, -1, 1};
  for (size_t head = 0; head < queue.size(); ++head) {
    const int x = queue[head] % w, y = queue[head] / w;
    r.MinX = std::min(r.MinX, x);
    r.MinY = std::min(r.MinY, y);
    r.MaxX = std::max(r.MaxX, x);
    r.MaxY = std::max(r.MaxY, y);
    for (int d = 0; d < 4; ++d) {
      const int nx = x + kDx[d], ny = y + kDy[d];
      if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
      const int at = ny * w + nx;
      // The negated comparison also skips NaN, which a plain less-than test would let through.
      if (seen[at] || !(map[at] >= threshold)) continue;
      seen[at] = 1;
      queue.push_back(at);
    }
  }
  // The walk tracked inclusive maxima; adding one gives Box its exclusive edges, so a single pixel
  // is 1 x 1.
  return Box{r.MinX, r.MinY, r.MaxX + 1, r.MaxY + 1};
}

}  // namespace

std::pair<int, int> detInputSize(int w, int h) {
  double scale = 1;
  // 1920 x 1080 gives scale 0.5, hence 960 x 540, aligned to 960 x 544. Smaller images are only
  // aligned.
  if (std::max(w, h) > kMaxSide) scale = static_cast<double>(kMaxSide) / std::max(w, h);
  return {alignUp(static_cast<int>(scale * w)), alignUp(static_cast<int>(scale * h))};
}

std::vector<Box> segmentationToBoxes(const float* map, size_t count, int w, int h, float threshold) {
  std::vector<Box> out;
  if (w <= 0 || h <= 0 || count < static_cast<size_t>(w) * h) return out;
  std::vector<char> seen(static_cast<size_t>(w) * h, 0);
  std::vector<int> queue;
  queue.reserve(1024);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int at = y * w + x;
      if (seen[at] || !(map[at] >= threshold)) continue;
      out.push_back(floodRegion(map, w, h, threshold, x, y, seen, queue));
    }
  }
  return out;
}

std::vector<Box> mapBoxesToImage(const std::vector<Box>& rects, int mapW, int mapH, int imgW, int imgH) {
  // Both map sides must be non-zero; runDet returns before this call otherwise.
  const double rx = static_cast<double>(imgW) / mapW;
  const double ry = static_cast<double>(imgH) / mapH;
  const Box bounds{0, 0, imgW, imgH};
  std::vector<Box> out;
  for (const Box& r : rects) {
    const int x0 = static_cast<int>(r.MinX * rx), x1 = static_cast<int>(r.MaxX * rx);
    const int y0 = static_cast<int>(r.MinY * ry), y1 = static_cast<int>(r.MaxY * ry);
    const int loX = std::min(x0, x1), hiX = std::max(x0, x1);
    const int loY = std::min(y0, y1), hiY = std::max(y0, y1);
    const int padX = static_cast<int>((hiX - loX) * 0.5 * 0.5);
    const int padY = static_cast<int>((hiY - loY) * 0.5 * 0.5);
    const Box b = Intersect(Box{loX - padX, loY - padY, hiX + padX, hiY + padY}, bounds);
    if (b.Dx() > 2 && b.Dy() > 2) out.push_back(b);
  }
  return out;
}

bool readsBefore(const Box& a, const Box& b) {
  const int half = std::max(a.Dy(), b.Dy()) / 2;
  // With both heights 20, half is 10: tops 8 apart count as one line and the left edge decides,
  // tops 12 apart do not.
  if (std::abs(a.MinY - b.MinY) > half) return a.MinY < b.MinY;
  return a.MinX < b.MinX;
}

void sortReadingOrder(std::vector<Box>& boxes) {
  // Insertion sort: each step compares neighbours only, so an inconsistent
  // comparison can misplace a box but never step outside the list.
  for (size_t i = 1; i < boxes.size(); ++i) {
    for (size_t j = i; j > 0 && readsBefore(boxes[j], boxes[j - 1]); --j) std::swap(boxes[j], boxes[j - 1]);
  }
}

}  // namespace mivra::ocr
