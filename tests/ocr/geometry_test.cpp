#include "ocr/detect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace mivra::ocr {
namespace {

TEST(DetInputSize, ScalesTheLongerSideAndAlignsTo32) {
  struct Case {
    int w, h, wantW, wantH;
  } cases[] = {
      {960, 540, 960, 544},    // scale 1, height raised
      {2000, 1000, 960, 480},  // scaled down
      {1000, 500, 960, 480},
      {100, 10, 128, 32},
      {10, 10, 32, 32},        // at least 32
      {1920, 129, 960, 64},    // 64.5 is truncated to 64, not rounded past the multiple
      {500, 1000, 480, 960},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detInputSize(c.w, c.h), std::make_pair(c.wantW, c.wantH)) << c.w << "x" << c.h;
  }
}

// A map drawn as text: '#' is foreground (0.3 exactly: the threshold counts), '.' is 0.29.
std::vector<float> drawMap(const std::vector<std::string>& rows) {
  std::vector<float> map;
  for (const std::string& row : rows) {
    for (char ch : row) map.push_back(ch == '#' ? 0.3f : 0.29f);
  }
  return map;
}

TEST(SegmentationToBoxes, FourConnectedRegionsInFirstPixelOrder) {
  const std::vector<std::string> rows = {
      "#.#....#",  // the first two '#' join below: one region met at (0,0)
      "###.....",
      "....#...",  // diagonal to nothing above: a region of its own
      "...#....",  // touches the one above only at a corner
  };
  const std::vector<float> map = drawMap(rows);
  EXPECT_EQ(segmentationToBoxes(map.data(), map.size(), 8, 4, 0.3f),
            (std::vector<Box>{{0, 0, 3, 2}, {7, 0, 8, 1}, {4, 2, 5, 3}, {3, 3, 4, 4}}));
  // A map holding fewer values than its size says has no regions.
  EXPECT_TRUE(segmentationToBoxes(map.data(), map.size() - 1, 8, 4, 0.3f).empty());
}

TEST(MapBoxesToImage, ScalesTruncatesPadsAndClips) {
  struct Case {
    const char* name;
    Box rect;
    int mapW, mapH, imgW, imgH;
    std::vector<Box> want;
  } cases[] = {
      {"one pixel at scale 1 is dropped", {10, 10, 11, 11}, 100, 100, 100, 100, {}},
      {"one pixel at scale 4 grows past 2 pixels", {10, 10, 11, 11}, 100, 100, 400, 400, {{39, 39, 45, 45}}},
      // rx = 100/128: 3 -> 2.34 -> 2, 13 -> 10.15 -> 10; pad trunc(8 / 4) = 2.
      {"scale below one truncates", {3, 3, 13, 13}, 128, 128, 100, 100, {{0, 0, 12, 12}}},
      {"clipped to the image", {90, 0, 100, 10}, 100, 100, 100, 100, {{88, 0, 100, 12}}},
      {"a box 3 wide and 2 high is dropped", {0, 0, 3, 2}, 10, 10, 10, 10, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mapBoxesToImage({c.rect}, c.mapW, c.mapH, c.imgW, c.imgH), c.want) << c.name;
  }
}

TEST(ReadingOrder, CloseTopsReadLeftToRightOthersTopToBottom) {
  const Box left{0, 4, 10, 14}, right{50, 0, 60, 10};  // tops 4 apart, half height 5
  EXPECT_TRUE(readsBefore(left, right));
  EXPECT_FALSE(readsBefore(right, left));
  const Box below{0, 6, 10, 16};  // 6 below the right one: a lower line even though further left
  EXPECT_TRUE(readsBefore(right, below));

  std::vector<Box> boxes = {below, right, {20, 40, 30, 50}, {0, 41, 10, 51}};
  sortReadingOrder(boxes);
  EXPECT_EQ(boxes, (std::vector<Box>{right, below, {0, 41, 10, 51}, {20, 40, 30, 50}}));
}

// The comparison can go round in a circle: a before c by line, c before b
// and b before a by column. The sort must still end with every box once.
TEST(ReadingOrder, SurvivesAComparisonThatGoesRoundInACircle) {
  const Box a{50, 0, 60, 10}, b{25, 4, 35, 14}, c{0, 8, 10, 18};
  ASSERT_TRUE(readsBefore(a, c) && readsBefore(c, b) && readsBefore(b, a));
  std::vector<Box> boxes = {a, b, c};
  sortReadingOrder(boxes);
  EXPECT_EQ(boxes, (std::vector<Box>{b, a, c}));

  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pos(0, 200), size(3, 30);
  std::vector<Box> many;
  for (int i = 0; i < 500; ++i) {
    const int x = pos(rng), y = pos(rng);
    many.push_back({x, y, x + size(rng), y + size(rng)});
  }
  std::vector<Box> sorted = many;
  sortReadingOrder(sorted);
  auto key = [](const Box& b) { return std::tie(b.MinX, b.MinY, b.MaxX, b.MaxY); };
  auto byKey = [&](const Box& l, const Box& r) { return key(l) < key(r); };
  std::sort(many.begin(), many.end(), byKey);
  std::sort(sorted.begin(), sorted.end(), byKey);
  EXPECT_EQ(sorted, many);
}

}  // namespace
}  // namespace mivra::ocr
