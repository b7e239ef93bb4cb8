// The terminal toolkit on a real terminal: the demo program (term_demo.cpp)
// runs inside a detached tmux server of the test's own, and the test types,
// pastes, resizes and turns the mouse wheel through tmux, then reads the
// screen back with capture-pane.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"
#include "tests/support/tmux.h"

namespace mivra::testing {
namespace {

using std::chrono::seconds;

// "\x1b[<64;5;5M" as the hex bytes send-keys -H takes: a mouse event in SGR
// encoding, which the demo asked the terminal for.
std::vector<std::string> SgrMouseHex(int button, int x, int y) {
  std::string seq = "\x1b[<" + std::to_string(button) + ";" + std::to_string(x) + ";" + std::to_string(y) + "M";
  std::vector<std::string> out = {"send-keys", "-t", "demo", "-H"};
  char buf[3];
  for (unsigned char c : seq) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out.emplace_back(buf);
  }
  return out;
}

TEST(TermDemo, TypesPastesResizesAndScrollsInsideTmux) {
  Tmux tmux;
  ASSERT_FALSE(HasFailure());
  // TERM=screen: the demo must fall back to the 16 basic colours. The shell
  // around it reports how it ended and keeps the pane open to read that (tmux
  // itself is slow to notice a pane's process has ended).
  tmux.Run({"new-session", "-d", "-s", "demo", "-x", "60", "-y", "20", "sh", "-c",
            "TERM=screen COLORTERM= \"$0\"; echo \"demo exited: $?\"; exec sleep 600", MIVRA_TERM_DEMO});

  // 60 lines in a 15-row log, scrolled to the end.
  ASSERT_TRUE(tmux.WaitForText("size 60x20 top:45 pastes:0")) << tmux.Last();
  EXPECT_NE(tmux.Last().find("type here"), std::string::npos) << tmux.Last();
  EXPECT_EQ(Lines(tmux.Last())[15], "line 60") << tmux.Last();

  // Typing, wide characters included, then Enter moves the text to the log.
  tmux.Run({"send-keys", "-t", "demo", "-l", "hello wörld 中文"});
  ASSERT_TRUE(tmux.WaitFor([](const std::string& s) {
    auto lines = Lines(s);
    return lines.size() > 17 && lines[17] == "hello wörld 中文";
  })) << tmux.Last();
  tmux.Run({"send-keys", "-t", "demo", "Enter"});
  ASSERT_TRUE(tmux.WaitForText("top:46")) << tmux.Last();
  EXPECT_EQ(Lines(tmux.Last())[15], "> hello wörld 中文") << tmux.Last();

  // A bracketed paste of two lines arrives as one paste with its line break
  // (tmux sends it as CR, as terminals do), not as keys that would submit.
  tmux.Run({"set-buffer", "-b", "demo", "pasted one\npasted two"});
  tmux.Run({"paste-buffer", "-p", "-d", "-b", "demo", "-t", "demo"});
  ASSERT_TRUE(tmux.WaitForText("pastes:1")) << tmux.Last();
  {
    auto lines = Lines(tmux.Last());
    ASSERT_GT(lines.size(), 18u) << tmux.Last();
    EXPECT_EQ(lines[17], "pasted one") << tmux.Last();
    EXPECT_EQ(lines[18], "pasted two") << tmux.Last();
    EXPECT_NE(tmux.Last().find("top:46"), std::string::npos) << tmux.Last();
  }

  // A smaller window: the log is now 10 rows of 61 lines, still at its end.
  tmux.Run({"resize-window", "-t", "demo", "-x", "50", "-y", "15"});
  ASSERT_TRUE(tmux.WaitForText("size 50x15 top:51 pastes:1")) << tmux.Last();
  {
    auto lines = Lines(tmux.Last());
    ASSERT_GT(lines.size(), 13u) << tmux.Last();
    EXPECT_EQ(lines[10], "> hello wörld 中文") << tmux.Last();
    EXPECT_EQ(lines[11], std::string(50, '-')) << tmux.Last();
    EXPECT_EQ(lines[12], "pasted one") << tmux.Last();
    EXPECT_EQ(lines[13], "pasted two") << tmux.Last();
  }

  // The wheel scrolls the log three rows a turn.
  tmux.Run(SgrMouseHex(64, 5, 5));
  ASSERT_TRUE(tmux.WaitForText("top:48")) << tmux.Last();
  EXPECT_EQ(Lines(tmux.Last())[1], "line 49") << tmux.Last();
  tmux.Run(SgrMouseHex(64, 5, 5));
  ASSERT_TRUE(tmux.WaitForText("top:45")) << tmux.Last();
  EXPECT_EQ(Lines(tmux.Last())[1], "line 46") << tmux.Last();
  tmux.Run(SgrMouseHex(65, 5, 5));
  ASSERT_TRUE(tmux.WaitForText("top:48")) << tmux.Last();
  EXPECT_EQ(Lines(tmux.Last())[1], "line 49") << tmux.Last();

  // Only basic colours reach a 16-colour terminal: the rule is grey 244,
  // drawn as bright black.
  std::string styled = tmux.Run({"capture-pane", "-p", "-e", "-t", "demo"});
  EXPECT_NE(styled.find("\x1b[90m" + std::string(50, '-')), std::string::npos) << styled;
  EXPECT_EQ(styled.find("38;5;"), std::string::npos) << styled;

  // Ctrl+C ends the demo cleanly and leaves the alternate screen.
  tmux.Run({"send-keys", "-t", "demo", "C-c"});
  ASSERT_TRUE(tmux.WaitForText("demo exited:")) << tmux.Last();
  EXPECT_NE(tmux.Last().find("demo exited: 0"), std::string::npos) << tmux.Last();
  EXPECT_EQ(tmux.Last().find("size 50x15"), std::string::npos) << tmux.Last();
}

}  // namespace
}  // namespace mivra::testing
