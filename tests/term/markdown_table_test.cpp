#include <gtest/gtest.h>

#include <algorithm>

#include "term/markdown_table.h"

namespace mivra::term::md {
namespace {

// The plain rule: take a cell from the widest column, the leftmost first,
// until the row fits or no column can give more.
std::vector<int> fitOneCellAtATime(std::vector<int> w, int sep, int width) {
  auto total = [&] {
    int t = sep * static_cast<int>(w.size() - 1);
    for (int x : w) t += x;
    return t;
  };
  while (total() > width) {
    auto widest = std::max_element(w.begin(), w.end());
    if (*widest <= 1) break;
    --*widest;
  }
  return w;
}

TEST(TermMarkdownTable, FitColumnsMatchesTakingACellAtATime) {
  std::vector<std::vector<int>> tables = {
      {5}, {30}, {1, 1, 1}, {10, 4, 10}, {3, 9, 9, 2, 9}, {40, 1, 1, 7}, {12, 12, 12, 12, 12, 12}, {2, 50, 3, 50, 1},
  };
  for (const auto& natural : tables) {
    for (int width : {1, 4, 9, 10, 17, 20, 33, 60, 200}) {
      EXPECT_EQ(FitColumns(natural, 3, width), fitOneCellAtATime(natural, 3, width))
          << "width " << width << ", " << ::testing::PrintToString(natural);
    }
  }
}

}  // namespace
}  // namespace mivra::term::md
