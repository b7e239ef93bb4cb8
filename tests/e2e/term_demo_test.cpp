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

namespace mivra::testing {
namespace {

using std::chrono::seconds;

// A loaded CI machine running the demo under sanitizers can be slow to react;
// every wait polls up to this long.
constexpr auto kDeadline = seconds(60);

// A tmux server on a socket of its own in a private directory, so that
// nothing here touches a user's sessions; the server is killed and the
// directory removed when the object goes.
class Tmux {
 public:
  Tmux() {
    // Short: a socket path is limited to about 100 bytes.
    std::string tmpl = (std::filesystem::temp_directory_path() / "mivra-tmux-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
      return;
    }
    dir_ = tmpl;
    socket_ = (dir_ / "s").string();
  }
  ~Tmux() {
    if (dir_.empty()) return;
    Run({"kill-server"});
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Runs one tmux command; returns its standard output, or "" after adding a
  // test failure.
  std::string Run(std::vector<std::string> args) {
    base::SpawnOptions opts;
    opts.argv = {"tmux", "-S", socket_, "-f", "/dev/null"};
    opts.argv.insert(opts.argv.end(), args.begin(), args.end());
    // A UTF-8 client, so that wide text goes in and comes back unchanged.
    opts.env_set = {"LC_ALL=C.UTF-8"};
    opts.output = base::OutputTo::kSeparate;
    auto r = base::Capture(seconds(30), opts);
    if (!r.ok()) {
      ADD_FAILURE() << "tmux " << args[0] << ": " << r.error().Message();
      return "";
    }
    if (!r->status.ok() && args[0] != "kill-server") {
      ADD_FAILURE() << "tmux " << args[0] << ": " << r->status.error().Message() << ": " << r->err;
    }
    return r->out;
  }

  std::string Screen() { return Run({"capture-pane", "-p", "-t", "demo"}); }

  // Polls the screen until pred holds or the deadline passes; returns whether
  // it held. The last screen seen is kept for failure messages.
  bool WaitFor(const std::function<bool(const std::string&)>& pred) {
    auto end = std::chrono::steady_clock::now() + kDeadline;
    while (true) {
      last_ = Screen();
      if (pred(last_)) return true;
      if (::testing::Test::HasFailure()) return false;  // tmux itself failed: no use waiting
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  bool WaitForText(const std::string& text) {
    return WaitFor([&](const std::string& s) { return s.find(text) != std::string::npos; });
  }
  const std::string& Last() const { return last_; }

 private:
  std::filesystem::path dir_;
  std::string socket_;
  std::string last_;
};

std::vector<std::string> Lines(const std::string& screen) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < screen.size()) {
    size_t nl = screen.find('\n', start);
    if (nl == std::string::npos) nl = screen.size();
    out.push_back(screen.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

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
