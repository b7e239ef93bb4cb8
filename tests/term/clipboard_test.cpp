#include <gtest/gtest.h>

#include "term/clipboard.h"
#include "term/cmd.h"

namespace mivra::term {
namespace {

TEST(TermClipboard, Osc52WritesBase64ThroughTheTerminal) {
  EXPECT_EQ(Osc52("hi 中"), "\x1b]52;c;aGkg5Lit\x07");
  EXPECT_EQ(Osc52(""), "\x1b]52;c;\x07");
  std::string written;
  auto cb = NewOsc52Clipboard([&](const std::string& b) { written += b; });
  ASSERT_TRUE(cb->WriteText("abc").ok());
  EXPECT_EQ(written, "\x1b]52;c;YWJj\x07");
  EXPECT_FALSE(cb->ReadText().ok());
}

TEST(TermClipboard, FakeRoundTripsAndFails) {
  FakeClipboard f;
  ASSERT_TRUE(f.WriteText("x").ok());
  EXPECT_EQ(*f.ReadText(), "x");
  EXPECT_EQ(f.ReadImagePNG().error().Message(), "clipboard does not contain image data");
  f.fail = true;
  EXPECT_FALSE(f.WriteText("y").ok());
}

}  // namespace
}  // namespace mivra::term
