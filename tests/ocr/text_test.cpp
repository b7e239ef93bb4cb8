#include "ocr/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace mivra::ocr {
namespace {

TEST(RecInputWidth, AspectAtHeight48TruncatedAndBounded) {
  struct Case {
    int w, h, want;
  } cases[] = {
      {10, 100, 32},     // tall and narrow: at least 32
      {2000, 40, 1280},  // at most 1280
      {100, 48, 100},
      {71, 47, 72},      // 72.51 truncates
  };
  for (const Case& c : cases) EXPECT_EQ(recInputWidth(c.w, c.h), c.want) << c.w << "x" << c.h;
}

// Rows of scores whose best index is given, c classes wide.
std::vector<float> rowsFor(const std::vector<size_t>& best, size_t c) {
  std::vector<float> scores(best.size() * c, 0.0f);
  for (size_t t = 0; t < best.size(); ++t) scores[t * c + best[t]] = 1.0f;
  return scores;
}

TEST(CtcGreedyDecode, BlankSeparatesRepeatsAndUnknownIndicesAddNothing) {
  const std::vector<std::string> charset = {"", "a", "b", "c", "d", "五", "f", "七", " "};
  const std::vector<float> scores = rowsFor({5, 5, 0, 5, 7, 7}, 9);
  EXPECT_EQ(ctcGreedyDecode(scores.data(), 6, 9, charset), "五五七");

  // An index past the table adds nothing but still counts as the previous one.
  const std::vector<float> wide = rowsFor({9, 1, 10, 1, 8}, 11);
  EXPECT_EQ(ctcGreedyDecode(wide.data(), 5, 11, charset), "aa ");

  // Ties go to the lowest index: the blank in the first row, "a" in the second.
  const std::vector<float> tied = {0.5f, 0.5f, 0.5f, 0.2f, 0.7f, 0.7f};
  EXPECT_EQ(ctcGreedyDecode(tied.data(), 2, 3, charset), "a");
  EXPECT_EQ(ctcGreedyDecode(tied.data(), 0, 3, charset), "");
  EXPECT_EQ(ctcGreedyDecode(tied.data(), 2, 0, charset), "");
}

class LoadDict : public ::testing::Test {
 protected:
  fs::path write(const std::string& content) {
    const fs::path p = dir_ / "dict.txt";
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  fs::path dir_ = fs::temp_directory_path() / ("ocr-dict-" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir_); }
  void TearDown() override { fs::remove_all(dir_); }
};

TEST_F(LoadDict, BlankFirstLinesAsTheyAreSpaceLast) {
  auto got = loadDict(write("甲\r\n b \n\n乙"));
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_EQ(*got, (std::vector<std::string>{"", "甲", " b ", "", "乙", " "}));

  got = loadDict(write("x\n"));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, (std::vector<std::string>{"", "x", " "}));
}

TEST_F(LoadDict, MissingFileAndOverlongLineFail) {
  auto missing = loadDict((dir_ / "none.txt").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error().Message(), ::testing::StartsWith("open dict: "));

  // A line and its line feed must fit in 1 MiB.
  EXPECT_FALSE(loadDict(write("a\n" + std::string(1 << 20, 'x') + "\n")).ok());
  EXPECT_FALSE(loadDict(write("a\n" + std::string(1 << 20, 'x'))).ok());
  EXPECT_TRUE(loadDict(write("a\n" + std::string((1 << 20) - 1, 'x') + "\n")).ok());
}

TEST(GroupLines, NearCentresShareALine) {
  auto at = [](std::string text, int centre) { return Result{std::move(text), Box{0, centre - 5, 10, centre + 5}}; };
  EXPECT_EQ(groupLines({at("a", 10), at("b", 12), at("c", 40)}), "a b\nc");
  // Compared with the previous region, not the line's first: a slow drift stays one line.
  EXPECT_EQ(groupLines({at("a", 10), at("b", 15), at("c", 20), at("d", 26)}), "a b c\nd");
  EXPECT_EQ(groupLines({}), "");
}

}  // namespace
}  // namespace mivra::ocr
