// What the interactive program draws and how it drives the terminal, seen
// from inside tmux: the provider list, the mouse mode of the text-entry
// dialogs, the input cursor, and transcript text that is easy to draw wrong.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/support/http_server.h"
#include "tests/support/model_requests.h"
#include "tests/support/model_script.h"
#include "tests/support/run_mivra.h"
#include "tests/support/session_endpoint.h"
#include "tests/support/temp_home.h"
#include "tests/support/tmux.h"

namespace mivra::testing {
namespace {

namespace fs = std::filesystem;

class ScreenInTmux : public TempHomeTest {
 protected:
  void SetUp() override {
    server_.Respond("/v1/chat/completions", [this](const RecordedRequest& req) -> std::optional<Answer> {
      const std::string last = LastMessageOf(req);
      for (const auto& [marker, answer] : answers_) {
        if (last.find(marker) != std::string::npos) return answer();
      }
      return SessionEndpointAnswer(req);
    });
    workspace_ = home_.Path() / "ws";
    fs::create_directories(workspace_);
    fs::create_directories(home_.Path() / ".mivra");
    std::ofstream yaml(home_.Path() / ".mivra" / "model.yaml");
    yaml << slots("fake-flash", "fake-pro", "  ");
  }

  // The two model slots of a configuration, each line indented by indent.
  std::string slots(const std::string& flash, const std::string& pro, const std::string& indent) const {
    const std::string url = server_.Url("/v1");
    std::string out;
    for (const auto& [role, name] : {std::pair<std::string, std::string>{"flash", flash}, {"pro", pro}}) {
      out += indent.substr(2) + role + ":\n" + indent + "base_url: " + url + "\n" + indent + "model: " + name + "\n" +
             indent + "api_key: sk-test\n";
    }
    return out;
  }

  // Starts the program in a window of w x h cells, with env (NAME=value)
  // set for it, and waits for its first frame. The shell around it keeps
  // the pane open after it ends.
  void Start(int w = 120, int h = 40, std::vector<std::string> env = {}) {
    Launch(w, h, std::move(env), "");
    ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  }
  // The same without the wait; first runs in the shell before the program.
  void Launch(int w, int h, std::vector<std::string> env, const std::string& first) {
    std::vector<std::string> args = {"new-session", "-d", "-s", "mivra", "-x", std::to_string(w), "-y",
                                     std::to_string(h), "-c", workspace_.string()};
    for (const auto& e : env) args.insert(args.end(), {"-e", e});
    const std::string script =
        first + "HOME=\"$1\" TERM=xterm-256color \"$0\"; echo \"mivra exited: $?\"; exec sleep 600";
    args.insert(args.end(), {"sh", "-c", script, MivraBinary(), home_.Path().string()});
    tmux_.Run(args);
  }

  void Send(const std::string& line) {
    tmux_.Type(line);
    tmux_.Keys({"Enter"});
  }

  // The chat-completions requests of turns (the probes may ask other paths).
  std::vector<RecordedRequest> chatRequests() const {
    std::vector<RecordedRequest> out;
    for (auto& r : server_.Requests()) {
      if (r.path == "/v1/chat/completions" && r.body.find("\"tools\"") != std::string::npos) out.push_back(r);
    }
    return out;
  }

  // A left-button drag over row y from column x0 to x1 (0-based cells), as
  // SGR mouse reports.
  void drag(int y, int x0, int x1) {
    const std::string row = std::to_string(y + 1);
    tmux_.Run({"send-keys", "-t", "mivra", "-l", "\x1b[<0;" + std::to_string(x0 + 1) + ";" + row + "M"});
    tmux_.Run({"send-keys", "-t", "mivra", "-l", "\x1b[<32;" + std::to_string(x1 + 1) + ";" + row + "M"});
    tmux_.Run({"send-keys", "-t", "mivra", "-l", "\x1b[<0;" + std::to_string(x1 + 1) + ";" + row + "m"});
  }

  // Answers by a marker in the request's last message; the session
  // endpoint's answers otherwise. Set before the program starts; declared
  // first, so that it outlives the server that reads it.
  std::vector<std::pair<std::string, std::function<Answer()>>> answers_;
  TestHttpServer server_;
  fs::path workspace_;
  Tmux tmux_{"mivra"};
};

TEST_F(ScreenInTmux, TheProviderListMovesChoosesAndClosesAndLeavesTheMouseWorking) {
  {
    std::ofstream table(home_.Path() / ".mivra" / "provider.yaml");
    table << "alpha:\n" << slots("alpha-flash", "alpha-pro", "    ")  //
          << "beta:\n" << slots("fake-flash", "fake-pro", "    ")  // the current one
          << "gamma:\n" << slots("gamma-flash", "gamma-pro", "    ");
  }
  // Over SSH a copy goes through the terminal, which this tmux keeps as a
  // paste buffer: the proof that a drag selected text.
  Start(120, 40, {"SSH_TTY=/dev/pts/9"});
  tmux_.Run({"set-option", "-s", "set-clipboard", "on"});

  Send("/provider");
  ASSERT_TRUE(tmux_.WaitForText("切换模型供应商")) << tmux_.Last();
  EXPECT_NE(tmux_.Last().find("▸ beta"), std::string::npos) << "the current profile is chosen\n" << tmux_.Last();
  EXPECT_EQ(tmux_.Run({"display-message", "-p", "-t", "mivra", "#{cursor_flag}"}), "0\n") << "cursor hidden";
  // Down stops at the last row, up at the first; letters other than j and k
  // go nowhere.
  tmux_.Keys({"Down"});
  tmux_.Keys({"j"});
  ASSERT_TRUE(tmux_.WaitForText("▸ gamma")) << tmux_.Last();
  tmux_.Keys({"k"});
  tmux_.Keys({"Up"});
  tmux_.Keys({"Up"});
  tmux_.Type("xyz");
  ASSERT_TRUE(tmux_.WaitForText("▸ alpha")) << tmux_.Last();
  tmux_.Keys({"j"});
  tmux_.Keys({"j"});
  ASSERT_TRUE(tmux_.WaitForText("▸ gamma")) << tmux_.Last();
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("已切换到供应商「gamma」")) << tmux_.Last();
  EXPECT_EQ(tmux_.Last().find("切换模型供应商"), std::string::npos) << tmux_.Last();
  EXPECT_EQ(tmux_.Last().find("xyz"), std::string::npos) << "typed keys stay in the dialog\n" << tmux_.Last();

  Send("after the switch");
  ASSERT_TRUE(tmux_.WaitForText("Echo: after the switch")) << tmux_.Last();
  const auto chats = chatRequests();
  ASSERT_FALSE(chats.empty());
  EXPECT_NE(chats.back().body.find("\"model\":\"gamma-flash\""), std::string::npos) << chats.back().body;

  // Esc and Ctrl+C close it without a switch (and Ctrl+C does not count
  // towards quitting).
  for (const char* close : {"Escape", "C-c"}) {
    Send("/provider");
    ASSERT_TRUE(tmux_.WaitForText("▸ gamma")) << tmux_.Last();
    tmux_.Keys({"Up"});
    tmux_.Keys({close});
    ASSERT_TRUE(tmux_.WaitFor([](const std::string& s) { return s.find("切换模型供应商") == std::string::npos; }))
        << close;
  }
  EXPECT_EQ(tmux_.Last().find("再按一次"), std::string::npos) << tmux_.Last();
  EXPECT_EQ(tmux_.Last().find("「beta」"), std::string::npos) << tmux_.Last();

  // The mouse is the program's again: a drag over the transcript copies.
  drag(0, 2, 12);
  ASSERT_TRUE(tmux_.WaitForText("✓ 已复制")) << tmux_.Last();
  EXPECT_FALSE(tmux_.Run({"show-buffer"}).empty());
}

// While a dialog with a text field is open the terminal has the mouse, so
// its own selection and right-click paste reach the field.
TEST_F(ScreenInTmux, TextEntryDialogsHandTheMouseToTheTerminal) {
  Start();
  auto mouseOn = [this](const std::string& want) {
    return tmux_.WaitFor([&](const std::string&) {
      return tmux_.Run({"display-message", "-p", "-t", "mivra", "#{mouse_any_flag}"}) == want + "\n";
    });
  };
  ASSERT_TRUE(mouseOn("1")) << "the program reports the mouse at start";
  struct Case {
    const char* command;
    const char* title;
  };
  for (const Case& c : {Case{"/config", "配置 API Key"}, Case{"/skill-add", "安装 Skill"},
                        Case{"/web-config", "配置 Web 面板"}, Case{"/mcp-add", "添加 MCP Server"}}) {
    Send(c.command);
    ASSERT_TRUE(tmux_.WaitForText(c.title)) << c.command << "\n" << tmux_.Last();
    EXPECT_TRUE(mouseOn("0")) << c.command;
    tmux_.Keys({"Escape"});
    ASSERT_TRUE(tmux_.WaitFor([&](const std::string& s) { return s.find(c.title) == std::string::npos; }))
        << c.command << "\n" << tmux_.Last();
    EXPECT_TRUE(mouseOn("1")) << c.command;
  }
}

// The input's cursor is the terminal's own, asked to be a blinking bar in the
// cursor colour, and given back to the terminal's own look at the end.
TEST_F(ScreenInTmux, TheCursorIsABlinkingBarAndTheTerminalGetsItsOwnBackAtExit) {
  const fs::path written = home_.Path() / "pane-output";
  Launch(120, 40, {}, "read go; ");  // waits until the pane's output is recorded
  tmux_.Run({"pipe-pane", "-O", "-t", "mivra", "cat >> '" + written.string() + "'"});
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  EXPECT_EQ(tmux_.Run({"display-message", "-p", "-t", "mivra", "#{cursor_flag}"}), "1\n");
  tmux_.Keys({"C-c"});
  tmux_.Keys({"C-c"});
  ASSERT_TRUE(tmux_.WaitForText("mivra exited: 0")) << tmux_.Last();
  std::string bytes;
  ASSERT_TRUE(tmux_.WaitFor([&](const std::string&) {
    std::ifstream in(written, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bytes.find("mivra exited") != std::string::npos;
  })) << bytes.size();
  const size_t bar = bytes.find("\x1b[5 q");
  ASSERT_NE(bar, std::string::npos) << "a blinking bar was asked for";
  // The dark theme's colour, or the light one's once the terminal answered.
  EXPECT_TRUE(bytes.find("\x1b]12;#00ffff\x07") != std::string::npos ||
              bytes.find("\x1b]12;#0087af\x07") != std::string::npos);
  const size_t restored = bytes.rfind("\x1b[0 q");
  ASSERT_NE(restored, std::string::npos) << "the terminal's own shape is given back";
  EXPECT_GT(restored, bytes.rfind("\x1b[5 q"));
  EXPECT_GT(bytes.rfind("\x1b]112\x07"), bytes.rfind("\x1b]12;"));
}

// Rows of the pane that break the frame: with the status panel hidden the
// divider is every row's last cell, so a row drawn wider than measured loses
// it; and a transcript row that goes on at column 0 lost its bar. tmux 3.3
// draws a skin tone as a picture of its own, two cells more than a terminal
// that joins it to its hand (and than the cluster is measured), so rows
// holding one are left out of the first check.
std::vector<std::string> brokenRows(const std::string& screen) {
  std::vector<std::string> bad;
  bool transcript = true;
  for (const std::string& row : Lines(screen)) {
    if (row.find_first_not_of(' ') == std::string::npos) continue;
    if (row.find("\U0001F3FD") == std::string::npos && !row.ends_with("┃")) bad.push_back("no divider: " + row);
    // The footer ends the transcript: a status mark, or the spinner.
    if (row.starts_with("✓") || row.starts_with("✗") || row.starts_with("⠋")) transcript = false;
    const bool blank = row.find_first_not_of(' ') == row.rfind("┃");
    if (transcript && !blank && !row.starts_with("┃") && !row.starts_with("  │ ")) bad.push_back("no bar: " + row);
  }
  return bad;
}

TEST_F(ScreenInTmux, TranscriptTextIsDrawnAsItIsMeasured) {
  std::string conjuncts, astronauts;
  for (int i = 0; i < 12; ++i) conjuncts += "\u0915\u093F\u0915\u094D\u0937\u093F ";
  for (int i = 0; i < 14; ++i) astronauts += "x\U0001F9D1\u200D\U0001F680 ";
  answers_.push_back({"[draw]", [=] {
                        return TextAnswer({"private \uE000 use, 1\\. kept\n\nthumbs \U0001F44D\U0001F3FD up\n\n",
                                           conjuncts + "\n\n", astronauts});
                      }});
  answers_.push_back({"[todo]", [] {
                        ScriptedAnswer a;
                        a.pieces = {"(no more script)"};
                        a.calls = {{"call_todo", "Todo", R"({"todos":[{"content":"one","status":"done"}]})"}};
                        return ModelAnswer(a);
                      }});
  answers_.push_back({"[update]", [] {
                        return CallsAnswer({{"call_up", "Update",
                                             R"({"path":"notes.txt","old_string":"alpha\n","new_string":"beta\n"})"}});
                      }});
  answers_.push_back({"[read]", [] {
                        return CallsAnswer({{"call_read", "Read",
                                             R"({"path":"missing/)" + std::string(120, 'p') + R"("})"}});
                      }});
  std::ofstream(workspace_ / "notes.txt") << "alpha\nomega\n";
  Start(80, 60);
  tmux_.Keys({"C-b"});  // the status panel hidden: the divider is the last column
  // Waits for text and the end of the turn that shows it.
  auto done = [this](const std::string& text) {
    return tmux_.WaitFor([&](const std::string& s) {
      return s.find(text) != std::string::npos && s.find("✓ 完成") != std::string::npos &&
             s.find("输出中") == std::string::npos;
    });
  };
  auto fresh = [this] {
    Send("/new");
    return tmux_.WaitFor([](const std::string& s) {
      return s.find("已开启全新对话") != std::string::npos && s.find("Result:") == std::string::npos &&
             s.find("Echo:") == std::string::npos;
    });
  };
  auto check = [this](const std::string& what) {
    const std::vector<std::string> bad = brokenRows(tmux_.Last());
    EXPECT_TRUE(bad.empty()) << what << ":\n" << ::testing::PrintToString(bad) << "\n" << tmux_.Last();
  };

  Send("draw [draw]");
  ASSERT_TRUE(done("x\U0001F9D1")) << tmux_.Last();
  EXPECT_NE(tmux_.Last().find("private \uE000 use, 1\\. kept"), std::string::npos) << tmux_.Last();
  EXPECT_NE(tmux_.Last().find("thumbs \U0001F44D\U0001F3FD up"), std::string::npos) << tmux_.Last();
  check("wide and joined clusters");

  ASSERT_TRUE(fresh()) << tmux_.Last();
  Send("plan [todo]");
  ASSERT_TRUE(done("Result:")) << tmux_.Last();
  for (const std::string& row : Lines(tmux_.Last())) {
    if (row.find("(no more script)") == std::string::npos) continue;
    EXPECT_EQ(row.find("Result:"), std::string::npos) << "two replies on one row\n" << tmux_.Last();
  }

  ASSERT_TRUE(fresh()) << tmux_.Last();
  Send("edit [update]");
  ASSERT_TRUE(done("Result:")) << tmux_.Last();
  EXPECT_NE(tmux_.Last().find("1 - alpha"), std::string::npos) << tmux_.Last();
  EXPECT_NE(tmux_.Last().find("1 + beta"), std::string::npos) << tmux_.Last();
  EXPECT_EQ(tmux_.Last().find("2 -"), std::string::npos) << "no empty line after the feed\n" << tmux_.Last();
  EXPECT_EQ(tmux_.Last().find("2 +"), std::string::npos) << tmux_.Last();

  ASSERT_TRUE(fresh()) << tmux_.Last();
  Send("look [read]");
  ASSERT_TRUE(done("Result:")) << tmux_.Last();
  EXPECT_NE(tmux_.Last().find("失败"), std::string::npos) << tmux_.Last();
  check("long tool lines");

  Send("/lang");
  ASSERT_TRUE(tmux_.WaitForText("选择语言")) << tmux_.Last();
  tmux_.Keys({"Down"});
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Language switched")) << tmux_.Last();
  EXPECT_NE(tmux_.Last().find("Enter send"), std::string::npos) << tmux_.Last();
  EXPECT_EQ(tmux_.Last().find("Enter 发送"), std::string::npos) << tmux_.Last();
}

}  // namespace
}  // namespace mivra::testing
