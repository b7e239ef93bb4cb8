#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "term/clipboard.h"
#include "term/cmd.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_home.h"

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


// A system clipboard tool pair first (and alone) on PATH: wl-copy keeps what
// it reads in a file, wl-paste prints it back, or fails for an image when
// none was stored.
class TermToolClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bin = home_.Path() / "bin";
    std::filesystem::create_directories(bin);
    script(bin / "wl-copy", "exec /bin/cat > \"$HOME/clip\"\n");
    script(bin / "wl-paste",
           "if [ \"$1\" = --type ]; then [ -f \"$HOME/clip.png\" ] || exit 1; exec /bin/cat \"$HOME/clip.png\"; fi\n"
           "exec /bin/cat \"$HOME/clip\"\n");
    path_ = std::make_unique<testing::ScopedEnv>("PATH", bin.string());
  }
  static void script(const std::filesystem::path& p, const std::string& body) {
    std::ofstream(p) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  }

  testing::TempHome home_;
  testing::ScopedEnv wayland_{"WAYLAND_DISPLAY", "wayland-0"};
  std::unique_ptr<testing::ScopedEnv> path_;
};

TEST_F(TermToolClipboard, WritesAndReadsThroughTheTools) {
  auto cb = NewSystemClipboard();
  ASSERT_TRUE(cb);
  ASSERT_TRUE(cb->WriteText("hi 中\n").ok());
  EXPECT_EQ(*cb->ReadText(), "hi 中\n");
  auto none = cb->ReadImagePNG();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Message(), "wl-paste: exit status 1");
  std::ofstream(home_.Path() / "clip.png") << "not a png";
  EXPECT_EQ(cb->ReadImagePNG().error().Message(), "clipboard does not contain image data");
  std::ofstream(home_.Path() / "clip.png") << "\x89PNG\r\n";
  EXPECT_EQ(*cb->ReadImagePNG(), "\x89PNG\r\n");
}

TEST_F(TermToolClipboard, NoneWithoutTheTools) {
  testing::ScopedEnv path("PATH", (home_.Path() / "empty").string());
  testing::ScopedEnv display("DISPLAY", std::nullopt);
  EXPECT_FALSE(NewSystemClipboard());
}

// wl-copy and xclip leave a process behind that serves the clipboard; it must
// not hold the write up for as long as it lives.
TEST_F(TermToolClipboard, WriteDoesNotWaitForWhatTheToolLeavesBehind) {
  script(home_.Path() / "bin" / "wl-copy",
         "/bin/cat > \"$HOME/clip\"\n/bin/sleep 30 &\necho $! > \"$HOME/server.pid\"\n");
  auto cb = NewSystemClipboard();
  ASSERT_TRUE(cb);
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(cb->WriteText("copied").ok());
  auto took = std::chrono::steady_clock::now() - start;
  std::ifstream pid_file(home_.Path() / "server.pid");
  pid_t server = 0;
  if (pid_file >> server && server > 0) kill(server, SIGKILL);
  EXPECT_LT(took, std::chrono::seconds(10));
  std::ifstream clip(home_.Path() / "clip");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(clip), {}), "copied");
}

TEST_F(TermToolClipboard, WriteToAToolThatHangsFailsWithinTheLimit) {
  script(home_.Path() / "bin" / "wl-copy", "exec /bin/sleep 30\n");
  auto cb = NewSystemClipboard(std::chrono::milliseconds(200));
  ASSERT_TRUE(cb);
  // More than a pipe holds, so the write itself has to give up too.
  auto st = cb->WriteText(std::string(1 << 20, 'x'));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().Message(), "wl-copy: no exit within 200ms");
}

// A read must not hold the event loop up either: a tool that never answers
// fails within the same limit.
TEST_F(TermToolClipboard, ReadFromAToolThatHangsFailsWithinTheLimit) {
  script(home_.Path() / "bin" / "wl-paste", "exec /bin/sleep 30\n");
  auto cb = NewSystemClipboard(std::chrono::milliseconds(200));
  ASSERT_TRUE(cb);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(cb->ReadText().ok());
  EXPECT_FALSE(cb->ReadImagePNG().ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Under X11 without Wayland, xclip serves both directions and images come
// as PNG straight from it.
TEST(TermXclipClipboard, TextInTextOutAndImageIn) {
  testing::TempHome home;
  const auto bin = home.Path() / "bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin / "xclip") << "#!/bin/sh\n"
                                  "case \"$*\" in\n"
                                  "  *image/png*) exec /bin/cat \"$HOME/clip.png\" ;;\n"
                                  "  *-o*) exec /bin/cat \"$HOME/clip\" ;;\n"
                                  "  *-i*) exec /bin/cat > \"$HOME/clip\" ;;\n"
                                  "esac\nexit 2\n";
  std::filesystem::permissions(bin / "xclip", std::filesystem::perms::owner_all);
  testing::ScopedEnv path("PATH", bin.string());
  testing::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  testing::ScopedEnv display("DISPLAY", ":0");
  auto cb = NewSystemClipboard();
  ASSERT_TRUE(cb);
  ASSERT_TRUE(cb->WriteText("copied 中").ok());
  EXPECT_EQ(*cb->ReadText(), "copied 中");
  std::ofstream(home.Path() / "clip.png") << "\x89PNG\r\nrest";
  EXPECT_EQ(*cb->ReadImagePNG(), "\x89PNG\r\nrest");
}

}  // namespace
}  // namespace mivra::term
