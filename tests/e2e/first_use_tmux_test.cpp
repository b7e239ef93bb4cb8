// What a new user meets in the interactive program, seen from tmux: copying
// the panel's wrapped address, which conversation a start brings back, the
// dialogs' cursors, texts in the chosen language, hostile or broken files of
// the program's own at start, and saves that fail.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "session/session.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/tmux_session.h"

namespace mivra::testing {
namespace {

namespace fs = std::filesystem;

class FirstUseInTmux : public TmuxSessionTest {
 protected:
  // Starts the program in t and waits for its first frame.
  void Open(Tmux& t, int w = 120, int h = 40) {
    StartIn(t, workspace_, w, h);
    ASSERT_TRUE(t.WaitFor([](const std::string& s) {
      return s.find("欢迎使用") != std::string::npos || s.find("Welcome") != std::string::npos;
    })) << t.Last();
  }
  void Send(Tmux& t, const std::string& line) {
    t.Type(line);
    t.Keys({"Enter"});
  }
  // The workspace's session store, as the program names it.
  fs::path store() const {
    return home_.Path() / ".mivra" / "sessions" / session::SessionIDFor(fs::canonical(workspace_).string());
  }
  void writePrefs(const std::string& json) { std::ofstream(home_.Path() / ".mivra" / "meta.json") << json; }
  static size_t count(const std::string& screen, const std::string& text) {
    size_t n = 0;
    for (size_t at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1)) ++n;
    return n;
  }
};

// At 80 columns the panel's address wraps inside the transcript; the
// program's own copy of those rows gives it back as one token.
TEST_F(FirstUseInTmux, TheWrappedPanelAddressIsCopiedWhole) {
  Tmux t("mivra");
  Open(t, 80, 30);
  t.Run({"set-option", "-s", "set-clipboard", "on"});
  ASSERT_TRUE(t.WaitForText("http://")) << t.Last();
  const std::vector<std::string> rows = Lines(t.Last());
  int first = -1;
  for (size_t i = 0; i < rows.size() && first < 0; ++i) {
    if (rows[i].find("http://") != std::string::npos) first = static_cast<int>(i);
  }
  ASSERT_GE(first, 0);
  ASSERT_FALSE(std::regex_search(rows[static_cast<size_t>(first)], std::regex("[0-9a-f]{32}")))
      << "the token wraps\n" << t.Last();
  // Press at the row's start, drag two rows down to the chat column's end.
  const std::string y0 = std::to_string(first + 1), y1 = std::to_string(first + 3);
  t.Run({"send-keys", "-t", "mivra", "-l", "\x1b[<0;1;" + y0 + "M"});
  t.Run({"send-keys", "-t", "mivra", "-l", "\x1b[<32;46;" + y1 + "M"});
  t.Run({"send-keys", "-t", "mivra", "-l", "\x1b[<0;46;" + y1 + "m"});
  ASSERT_TRUE(t.WaitForText("✓ 已复制")) << t.Last();
  // The rows below it may come along; the address itself is on one line.
  const std::string copied = t.Run({"show-buffer"});
  const std::string line = copied.substr(0, copied.find('\n'));
  EXPECT_TRUE(std::regex_search(line, std::regex(R"(http://127\.0\.0\.1:\d+/\?t=[0-9a-f]{32}(?![0-9a-f]))"))) << copied;
  EXPECT_EQ(line.find("┃"), std::string::npos) << copied;
  QuitIn(t);
}

// A second session opened beside the first and closed without a word must
// not become what the next start resumes: the conversation worked in does.
TEST_F(FirstUseInTmux, AStartResumesTheConversationWorkedInNotAnEmptyOne) {
  writePrefs(R"({"web_port":)" + std::to_string(FreeLoopbackPort()) + "}");
  {
    Tmux a("mivra"), b("mivra");
    Open(a);
    Send(a, "alpha worked here");
    ASSERT_TRUE(a.WaitForText("Echo: alpha worked here")) << a.Last();
    StartIn(b, workspace_, 120, 40);
    ASSERT_TRUE(b.WaitForText("本会话已开启新对话")) << b.Last();
    QuitIn(b);
    QuitIn(a);
  }
  Tmux c("mivra");
  Open(c);
  EXPECT_TRUE(c.WaitForText("alpha worked here")) << c.Last();
  QuitIn(c);
}

// Every dialog with a text field shows where typing goes: the cell under the
// cursor reversed.
TEST_F(FirstUseInTmux, DialogTextFieldsDrawACursor) {
  Tmux t("mivra");
  Open(t);
  const auto reversed = [&] { return t.Run({"capture-pane", "-p", "-e", "-t", "mivra"}).find("\x1b[7m"); };
  ASSERT_EQ(reversed(), std::string::npos) << "nothing is reversed before a dialog opens";
  struct Case {
    const char* command;
    const char* title;
    bool chooseFirst;  // a list comes before the field
  };
  for (const Case& c : {Case{"/config", "配置 API Key", true}, Case{"/skill-add", "安装 Skill", false},
                        Case{"/web-config", "配置 Web 面板", false}, Case{"/mcp-add", "添加 MCP Server", false}}) {
    Send(t, c.command);
    ASSERT_TRUE(t.WaitForText(c.title)) << c.command << "\n" << t.Last();
    if (c.chooseFirst) t.Keys({"Enter"});
    t.Type("zq");
    EXPECT_TRUE(t.WaitFor([&](const std::string&) { return reversed() != std::string::npos; }))
        << c.command << "\n" << t.Run({"capture-pane", "-p", "-e", "-t", "mivra"});
    t.Keys({"Escape"});
    if (c.chooseFirst) t.Keys({"Escape"});
    ASSERT_TRUE(t.WaitFor([&](const std::string& s) { return s.find(c.title) == std::string::npos; }))
        << c.command << "\n" << t.Last();
  }
  QuitIn(t);
}

// The system lines no table entry covers follow the chosen language too.
TEST_F(FirstUseInTmux, TheFullQueueLineIsInTheChosenLanguage) {
  writePrefs(R"({"lang":"en"})");
  Tmux t("mivra");
  Open(t);
  Send(t, "[slow] a long answer");
  ASSERT_TRUE(t.WaitForText("piece 1")) << t.Last();
  for (int i = 0; i < 34; ++i) Send(t, "queued " + std::to_string(i));
  EXPECT_TRUE(t.WaitForText("The message queue is full")) << t.Last();
  EXPECT_EQ(t.Last().find("排队的消息已满"), std::string::npos) << t.Last();
}

// What stands where the program keeps its own files cannot stall the start
// (a FIFO), feed it without end (a link to /dev/zero) or cost it a huge read
// (a sparse 200 MB skill file): the first screen comes, or for the model
// configuration a message that names the file.
TEST_F(FirstUseInTmux, HostileFilesOfTheProgramsOwnNeitherBlockNorFloodTheStart) {
  {
    Tmux first("mivra");  // makes the session store
    Open(first);
    QuitIn(first);
  }
  const fs::path skill = workspace_ / ".mivra" / "skills" / "big";
  fs::create_directories(skill);
  const fs::path model = home_.Path() / ".mivra" / "model.yaml";
  const fs::path keep = home_.Path() / "model.yaml.kept";
  fs::rename(model, keep);
  enum class Kind { kFifo, kZero, kSparse };
  struct Case {
    fs::path path;
    Kind kind;
    bool starts;  // else the start ends naming the file
  };
  const Case cases[] = {
      {store() / "history.gob", Kind::kFifo, true},
      {store() / "meta.json", Kind::kFifo, true},
      {home_.Path() / ".mivra" / "meta.json", Kind::kFifo, true},
      {home_.Path() / ".mivra" / "mcp.json", Kind::kFifo, true},
      {home_.Path() / ".mivra" / "mcp.json", Kind::kZero, true},
      {skill / "SKILL.md", Kind::kFifo, true},
      {skill / "SKILL.md", Kind::kZero, true},
      {skill / "SKILL.md", Kind::kSparse, true},
      {workspace_ / "AGENTS.md", Kind::kFifo, true},
      {model, Kind::kFifo, false},
      {model, Kind::kZero, false},
  };
  for (const Case& c : cases) {
    if (c.path != model) fs::copy_file(keep, model, fs::copy_options::overwrite_existing);
    fs::remove(c.path);
    switch (c.kind) {
      case Kind::kFifo: ASSERT_EQ(::mkfifo(c.path.c_str(), 0600), 0) << c.path; break;
      case Kind::kZero: fs::create_symlink("/dev/zero", c.path); break;
      case Kind::kSparse:
        std::ofstream(c.path) << "---\nname: big\ndescription: huge\n---\n";
        ASSERT_EQ(::truncate(c.path.c_str(), off_t{200} << 20), 0);
        break;
    }
    Tmux t("mivra");
    StartIn(t, workspace_, 120, 40);
    if (c.starts) {
      EXPECT_TRUE(t.WaitForText("欢迎使用")) << c.path << "\n" << t.Last();
      QuitIn(t);
    } else {
      EXPECT_TRUE(t.WaitForText("mivra exited: 1")) << c.path << "\n" << t.Last();
      EXPECT_NE(t.Last().find("model.yaml"), std::string::npos) << t.Last();
    }
    fs::remove(c.path);
  }
}

// A save that fails is said once, not every turn; a store that cannot be
// opened at all is said at the start.
TEST_F(FirstUseInTmux, AFailedSaveIsSaidOnce) {
  fs::create_directories(store() / "history.gob");
  {
    Tmux t("mivra");
    Open(t);
    Send(t, "first words");
    ASSERT_TRUE(t.WaitForText("Echo: first words")) << t.Last();
    EXPECT_TRUE(t.WaitForText("对话历史保存失败")) << t.Last();
    Send(t, "second words");
    ASSERT_TRUE(t.WaitForText("Echo: second words")) << t.Last();
    EXPECT_EQ(count(t.Last(), "对话历史保存失败"), 1u) << t.Last();
    QuitIn(t);
  }
  fs::remove_all(home_.Path() / ".mivra" / "sessions");
  std::ofstream(home_.Path() / ".mivra" / "sessions") << "not a folder";
  Tmux t("mivra");
  Open(t);
  EXPECT_TRUE(t.WaitForText("本会话的对话无法保存")) << t.Last();
  QuitIn(t);
}

}  // namespace
}  // namespace mivra::testing
