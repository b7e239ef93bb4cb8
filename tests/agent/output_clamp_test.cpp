/*
 * Checks the limits on tool output: one for a single result, one for all results of a batch, and
 * the removal of long base64 runs. Cuts fall between whole UTF-8 characters and are followed by a
 * notice. The batch limit works through a counter that the caller passes to each call.
 */
#include "agent/output_clamp.h"

#include <gtest/gtest.h>

namespace mivra::agent {
namespace {

const std::string kCutNoticeTail = " 字节,防止撑爆上下文。请缩小范围重试:读文件用 offset/limit 分页、grep 收窄匹配、命令只取必要输出。]";

TEST(ClampToolOutputTest, LongAsciiIsCutWithANoticeNamingBothSizes) {
  const std::string out = clampToolOutput("Bash", std::string(200000, '.'));  // '.' is not base64
  EXPECT_EQ(out.substr(0, 98304), std::string(98304, '.'));
  EXPECT_EQ(out.substr(98304), "\n\n[…Bash 返回 200000 字节,已截断至 98304" + kCutNoticeTail);
}

TEST(ClampToolOutputTest, CutEndsBeforeACharacterThatCrossesTheLimit) {
  // "中" is three bytes; its second byte is byte number 98304.
  std::string text(98302, ' ');
  text += "中";
  text += std::string(10, ' ');
  const std::string out = clampToolOutput("Read", text);
  // The total is 98302 + 3 + 10 = 98315 bytes, and the notice names the 98302 really kept, not the
  // limit.
  EXPECT_EQ(out, std::string(98302, ' ') + "\n\n[…Read 返回 98315 字节,已截断至 98302" + kCutNoticeTail);
}

TEST(ClampToolOutputTest, InvalidByteBeforeTheLimitEndsTheCut) {
  std::string text = "ab\xff";
  text += std::string(100000, ' ');
  // The cut keeps valid UTF-8 only, so it stops after two bytes although the limit is far off.
  const std::string out = clampToolOutput("Read", text);
  EXPECT_EQ(out.substr(0, 4), "ab\n\n");
}

TEST(StripBase64Test, OnlyLongRunsInLongTexts) {
  EXPECT_EQ(stripBase64Blobs(std::string(5000, 'A')), "[…5000 字节 base64 二进制数据已省略(截图 / 附件不入上下文)]");
  // The text is 10000 bytes long, but its run of 4000 stays below the 4096 needed.
  const std::string mixed = std::string(3000, ' ') + std::string(4000, 'Q') + std::string(3000, ' ');
  EXPECT_EQ(stripBase64Blobs(mixed), mixed);
  const std::string short_text = std::string(4095, '/');
  EXPECT_EQ(stripBase64Blobs(short_text), short_text);
  // A run of exactly 4096 is replaced. The underscore counts as base64, while the colon and
  // exclamation mark end the run and survive.
  EXPECT_EQ(stripBase64Blobs("png:" + std::string(4096, '_') + "!"),
            "png:[…4096 字节 base64 二进制数据已省略(截图 / 附件不入上下文)]!");
}

TEST(ClampTurnToolOutputTest, FourLargeResultsInOneBatch) {
  const std::string big(90000, 'y');
  int64_t counter = 0;
  EXPECT_EQ(clampTurnToolOutput("Read", big, &counter), big);
  EXPECT_EQ(clampTurnToolOutput("Read", big, &counter), big);
  EXPECT_EQ(counter, 180000);
  // 262144 - 180000 leaves 82144 bytes for this result.
  const std::string third = clampTurnToolOutput("Grep", big, &counter);
  EXPECT_EQ(third, std::string(82144, 'y') +
                       "\n\n[…本轮工具结果合计接近 256KB 上限,Grep 的结果被进一步截断。请分多轮获取或缩小范围重试。]");
  EXPECT_EQ(counter, 262144);  // the notice is not counted
  EXPECT_EQ(clampTurnToolOutput("Bash", big, &counter),
            "[本轮工具结果合计已达 256KB 上限,Bash 的结果未计入上下文。请减少单轮并发的工具调用、分多轮获取,或用更聚焦的查询缩小输出。]");
  EXPECT_EQ(counter, 262144);
}

TEST(ClampTurnToolOutputTest, CountsTheBytesOfAWholeCharacterCut) {
  // Two bytes are left: "é" fills them and "中" no longer fits.
  int64_t counter = kTurnOutputLimit - 2;
  const std::string out = clampTurnToolOutput("Read", "é中", &counter);  // 2 + 3 bytes
  EXPECT_EQ(out.substr(0, 2), "é");
  EXPECT_EQ(counter, kTurnOutputLimit);
  // One byte cannot hold "é", so nothing is kept and the counter stays put.
  counter = kTurnOutputLimit - 1;
  EXPECT_EQ(clampTurnToolOutput("Read", "é", &counter).substr(0, 2), "\n\n");
  EXPECT_EQ(counter, kTurnOutputLimit - 1);
}

}  // namespace
}  // namespace mivra::agent
