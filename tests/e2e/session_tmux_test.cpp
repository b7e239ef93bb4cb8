// The interactive program as a user meets it: started inside a tmux server
// of the test's own, in a scratch workspace with an empty HOME, talking to
// a scripted model endpoint on the loopback interface.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/process.h"
#include "session/session.h"
#include "tests/support/http_server.h"
#include "tests/support/model_requests.h"
#include "tests/support/run_mivra.h"
#include "tests/support/session_endpoint.h"
#include "tests/support/temp_home.h"
#include "tests/support/tmux.h"
#include "tests/support/tmux_session.h"

namespace mivra::testing {
namespace {

// Fixture in which a test starts the program in a tmux pane, waits for text on the screen, then
// types. What the program sent to the model is read back from server_.Requests(). The workspace,
// home, endpoint and env_ are inherited, so a test that needs files, a config or environment
// variables must set them up before Start.
class SessionInTmux : public TmuxSessionTest {
 protected:
  void Start(int w, int h) { StartIn(tmux_, workspace_, w, h); }

  // Two Ctrl-C presses end the program, and the exit line must report status 0. ASSERT in a helper
  // returns only from the helper, so a failed wait marks the test failed but its later lines still
  // run.
  void Quit() {
    tmux_.Keys({"C-c"});
    tmux_.Keys({"C-c"});
    ASSERT_TRUE(tmux_.WaitForText("mivra exited: 0")) << tmux_.Last();
  }

  // The raw tmux commands in the tests target "mivra" with -t, so this name and those arguments
  // have to change together.
  Tmux tmux_{"mivra"};
};

TEST_F(SessionInTmux, FirstFrameAtTwoSizesAndTheTooSmallScreen) {
  struct Case {
    int w, h;
    bool panel;
  };
  for (const Case& c : {Case{120, 40, true}, Case{80, 24, true}}) {
    Start(c.w, c.h);
    // A frame reaches the pane in pieces: wait for its bottom rows as well
    // (the input's hint and the status panel's last entry).
    ASSERT_TRUE(tmux_.WaitFor([](const std::string& s) {
      return s.find("欢迎使用") != std::string::npos && s.find("Enter 发送") != std::string::npos &&
             s.find("占用") != std::string::npos;
    })) << tmux_.Last();
    // Copied once so that the checks below all judge the same captured frame.
    const std::string screen = tmux_.Last();
    EXPECT_NE(screen.find("?t="), std::string::npos) << "panel ready line with its token\n" << screen;
    EXPECT_NE(screen.find("Enter 发送"), std::string::npos) << screen;
    EXPECT_NE(screen.find("工作区"), std::string::npos) << "status panel\n" << screen;
    // size() counts bytes, and a UTF-8 character takes at most four, so a row of 120 columns may
    // hold up to 480 bytes. The bound is loose on purpose: text such as 工作区 takes three bytes a
    // character.
    for (const auto& line : Lines(screen)) EXPECT_LE(line.size(), static_cast<size_t>(c.w * 4)) << line;
    EXPECT_EQ(Lines(screen).size(), static_cast<size_t>(c.h)) << screen;
    Quit();
    // Quit leaves the tmux session in place with the exit line on it. It has to go before the next
    // Start can create one under the same name.
    tmux_.Run({"kill-session", "-t", "mivra"});
  }
  // At 29 by 6 the size notice is what appears, so this case waits for that and not for the
  // welcome text.
  Start(29, 6);
  ASSERT_TRUE(tmux_.WaitForText("终端太小了")) << tmux_.Last();
}

TEST_F(SessionInTmux, ATypedTaskReachesTheEndpointAndItsAnswerStreamsIn) {
  Start(120, 40);
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  tmux_.Type("hello there");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Echo: hello there")) << tmux_.Last();
  ASSERT_TRUE(server_.WaitForRequests(1));
  // The turn's request, which offers the tools: a side request of the
  // session's own (a probe without tools) may come after it on a loaded
  // machine.
  std::string sent;
  for (const auto& req : server_.Requests()) {
    // A later match overwrites an earlier one, so sent ends as the last request that offers tools.
    // With no match it stays empty and the check below fails.
    if (req.body.find("\"tools\"") != std::string::npos) sent = LastMessageOf(req);
  }
  EXPECT_NE(sent.find("hello there"), std::string::npos) << sent;
}

TEST_F(SessionInTmux, EscTwiceInterruptsASlowAnswer) {
  Start(120, 40);
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  // The bracketed tag in the prompt selects the endpoint's scripted behaviour, here an answer that
  // arrives slowly in pieces.
  tmux_.Type("go [slow]");
  tmux_.Keys({"Enter"});
  // Esc must land while the answer is still streaming, so the first piece has to be visible before
  // the key is sent.
  ASSERT_TRUE(tmux_.WaitForText("piece 1 ")) << tmux_.Last();
  tmux_.Keys({"Escape"});
  // The first Esc only arms the interrupt. Waiting for its hint makes sure the second press is
  // taken as the confirmation.
  ASSERT_TRUE(tmux_.WaitForText("再按一次 Esc")) << tmux_.Last();
  tmux_.Keys({"Escape"});
  ASSERT_TRUE(tmux_.WaitForText("已中断")) << tmux_.Last();
  // The interrupted request is back in the input, and no more pieces arrive.
  EXPECT_NE(tmux_.Last().find("❱ go [slow]"), std::string::npos) << tmux_.Last();
  // The first pause lets drawing already under way settle, and the second gives a stray piece time
  // to appear. Both captures use Screen(), because the comparison needs two fresh looks at the
  // pane. The pauses prove something only while they are longer than the endpoint's gap between
  // pieces.
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  const std::string after = tmux_.Screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  EXPECT_EQ(tmux_.Screen(), after);
}

TEST_F(SessionInTmux, AQuestionAnsweredWithTheKeyboardReachesTheNextRequest) {
  Start(120, 40);
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  tmux_.Type("please [ask]");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Which colour?")) << tmux_.Last();
  // Down moves to the next option, Space marks it and Enter submits. The "blue" expected below
  // depends on this single step down.
  tmux_.Keys({"Down"});
  tmux_.Keys({"Space"});
  tmux_.Keys({"Enter"});
  // The endpoint quotes the tool's result in its next answer, so once this shows, the request
  // carrying that result has been received.
  ASSERT_TRUE(tmux_.WaitForText("Result:")) << tmux_.Last();
  const auto tools = MessagesOf(server_.Requests().back(), "tool");
  ASSERT_FALSE(tools.empty());
  // The whole JSON text is compared, so key order and spacing are part of what is checked.
  EXPECT_EQ(tools.back(), R"({"answers":[{"question":"Which colour?","selected":["blue"]}]})");
}

TEST_F(SessionInTmux, ReviewModeAsksBeforeABashCallAndSendsARefusal) {
  Start(120, 40);
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  tmux_.Type("/review");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("当前模式: review")) << tmux_.Last();
  tmux_.Type("run it [bash]");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Review Required")) << tmux_.Last();
  // Enter approves the call. The command's own output in the result then shows that it really ran.
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Result: tmux-bash-ran")) << tmux_.Last();

  // The mode outlasts the first approval, so the second call has to ask again. This time Escape
  // refuses it.
  tmux_.Type("again [bash]");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Review Required")) << tmux_.Last();
  tmux_.Keys({"Escape"});
  ASSERT_TRUE(tmux_.WaitForText("Result: 操作已被用户拒绝")) << tmux_.Last();
  const auto tools = MessagesOf(server_.Requests().back(), "tool");
  ASSERT_FALSE(tools.empty());
  // The screen check above matches only the start of the refusal; the message sent to the model
  // must also name the mode.
  EXPECT_EQ(tools.back(), "操作已被用户拒绝 (review 模式)");
}

TEST_F(SessionInTmux, PlanModeRefusesAWriteAndTheLanguageDialogSwitches) {
  Start(120, 40);
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  tmux_.Type("/plan");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("当前模式: plan")) << tmux_.Last();
  tmux_.Type("make it [write]");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Result: 当前是 plan 模式")) << tmux_.Last();
  // The refusal must come before any write, so the disk is checked as well as the message.
  EXPECT_FALSE(std::filesystem::exists(workspace_ / "planned.txt"));

  tmux_.Type("/lang");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("选择语言 / Choose Language")) << tmux_.Last();
  tmux_.Keys({"Down"});
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Language switched: English")) << tmux_.Last();
  std::ifstream prefs(home_.Path() / ".mivra" / "meta.json");
  // Reads the file byte for byte, whitespace included. A missing file gives an empty string, which
  // fails the prefix check.
  std::string bytes((std::istreambuf_iterator<char>(prefs)), std::istreambuf_iterator<char>());
  // The probes of the start may have stored model capabilities after it.
  EXPECT_TRUE(bytes.starts_with("{\n  \"lang\": \"en\"")) << bytes;
  // Only the two ends are fixed, since other entries may stand between them. The file ends at the
  // brace, with no newline after it.
  EXPECT_TRUE(bytes.ends_with("\n}")) << bytes;
}

TEST_F(SessionInTmux, CompactSummarisesAndTheNextTurnStartsFromTheSummary) {
  {
    // Seeds a saved conversation for the program to load. The inner scope destroys the store
    // before Start, so the test no longer holds it while the program runs.
    auto store = session::Manager::New(workspace_.string());
    ASSERT_TRUE(store.ok());
    std::vector<session::StoredMessage> seeded;
    for (int i = 0; i < 6; ++i) {
      std::string text = i == 0 ? "FIRST-SEEDED " : "";
      // The numbers never repeat across messages, because j stays below 1500 while i moves in
      // steps of 10000: word 7 of message 2 is w20007. Six messages make 9000 words of history to
      // compact.
      for (int j = 0; j < 1500; ++j) text += "w" + std::to_string(i * 10000 + j) + " ";
      seeded.push_back({.Role = i % 2 == 0 ? "user" : "assistant", .Content = text});
    }
    ASSERT_TRUE(store.value()->SaveGob("history.gob", seeded).ok());
  }
  Start(120, 40);
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  tmux_.Type("/compact");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("已压缩会话历史")) << tmux_.Last();
  ASSERT_FALSE(server_.Requests().empty());
  // The summary is requested in one piece, unlike a turn whose answer streams.
  EXPECT_EQ(server_.Requests().back().body.find("\"stream\":true"), std::string::npos);

  tmux_.Type("after compaction");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Echo: after compaction")) << tmux_.Last();
  const RecordedRequest req = server_.Requests().back();
  const auto system = MessagesOf(req, "system");
  ASSERT_FALSE(system.empty());
  // The summary must stand in the first system message, while the marker that only the oldest
  // seeded message carried must be gone from the whole request.
  EXPECT_NE(system.front().find("SUMMARY-OF-EARLIER"), std::string::npos);
  EXPECT_EQ(req.body.find("FIRST-SEEDED"), std::string::npos);
}

TEST_F(SessionInTmux, UndoTakesTheLastExchangeOutOfTheNextRequest) {
  Start(120, 40);
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  tmux_.Type("keep alpha");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Echo: keep alpha")) << tmux_.Last();
  tmux_.Type("drop bravo");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Echo: drop bravo")) << tmux_.Last();
  tmux_.Type("/undo");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("❱ drop bravo")) << "the undone text is back in the input\n" << tmux_.Last();
  // Undo put the old text back in the input. Without this single Ctrl-C to empty it, the next text
  // would be added to "drop bravo" and the last check would fail.
  tmux_.Keys({"C-c"});
  tmux_.Type("next charlie");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Echo: next charlie")) << tmux_.Last();
  const RecordedRequest req = server_.Requests().back();
  EXPECT_NE(req.body.find("keep alpha"), std::string::npos);
  EXPECT_EQ(req.body.find("drop bravo"), std::string::npos);
}

// POSTs body to the panel's route with the token of url ("http://host:port/?t=token"); the HTTP status.
std::string PostToPanel(const std::string& url, const std::string& route, const std::string& body) {
  // The url must contain "/?t=", whose four characters the + 4 below skips. With the route
  // /api/mode, an ending of /?t=ab becomes /api/mode?t=ab.
  const size_t q = url.find("/?t=");
  const std::string target = url.substr(0, q) + route + "?t=" + url.substr(q + 4);
  // The body and target stand in single quotes for the shell, so JSON's double quotes pass
  // unchanged but neither may contain a single quote. The response body is discarded, leaving only
  // the status code on the output.
  const std::string cmd = "curl -s -o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: application/json' -d '" +
                          body + "' '" + target + "'";
  // Stays empty if popen fails, which a caller comparing with "204" sees as a mismatch.
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[64];
    while (size_t n = ::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

TEST_F(SessionInTmux, PanelActionsDriveTheRunningSession) {
  // The panel's address is cut from the screen as one unbroken run, so the pane must be wide
  // enough to keep it on one row.
  Start(160, 40);
  // The whole token, not the first piece of a frame still arriving.
  ASSERT_TRUE(tmux_.WaitFor([](const std::string& s) {
    // Counts the hex digits right after "?t=", skipping the marker's three characters. With no
    // marker on screen n stays 0 and the wait goes on; 32 digits or more end it.
    const size_t q = s.find("?t=");
    size_t n = 0;
    while (q != std::string::npos && q + 3 + n < s.size() && std::isxdigit(static_cast<unsigned char>(s[q + 3 + n]))) ++n;
    return n >= 32;
  })) << tmux_.Last();
  const std::string screen = tmux_.Last();
  const size_t at = screen.find("http://");
  ASSERT_NE(at, std::string::npos) << screen;
  // The search starts at the token, and a space, the row's end or the panel's border closes the
  // address. The border character is several bytes, each matched on its own, which is harmless
  // because the token is plain ASCII.
  const size_t end = screen.find_first_of(" \n│", screen.find("?t=", at));
  const std::string url = screen.substr(at, end - at);

  tmux_.Type("/review");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("当前模式: review")) << tmux_.Last();
  // The text is submitted by the request itself, with no Enter in the terminal, and the approval
  // below likewise replaces the key press.
  EXPECT_EQ(PostToPanel(url, "/api/input", R"({"text":"from the panel [bash]"})"), "204");
  ASSERT_TRUE(tmux_.WaitForText("Review Required")) << tmux_.Last();
  EXPECT_EQ(PostToPanel(url, "/api/review", R"({"approve":true})"), "204");
  ASSERT_TRUE(tmux_.WaitForText("Result: tmux-bash-ran")) << tmux_.Last();

  EXPECT_EQ(PostToPanel(url, "/api/mode", R"({"mode":"plan"})"), "204");
  ASSERT_TRUE(tmux_.WaitForText("当前模式: plan")) << tmux_.Last();
}

TEST_F(SessionInTmux, QuitAndRestartRestoresTheConversation) {
  Start(120, 40);
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  tmux_.Type("keep this line");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Echo: keep this line")) << tmux_.Last();
  Quit();
  // The new session starts with an empty pane, so the old lines found below can only have been
  // drawn by the restarted program from what it saved.
  tmux_.Run({"kill-session", "-t", "mivra"});
  Start(120, 40);
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  EXPECT_NE(tmux_.Last().find("keep this line"), std::string::npos) << tmux_.Last();
  EXPECT_NE(tmux_.Last().find("Echo: keep this line"), std::string::npos) << tmux_.Last();
}

TEST_F(SessionInTmux, ToolsOfAConfiguredMcpServerAreOfferedAndCalled) {
  const std::string script = std::string(MIVRA_NODE_MODULES) + "/@modelcontextprotocol/server-everything/dist/index.js";
  auto node = base::LookPath("node");
  // The test depends on tools outside the build, so it skips when either is absent, before any
  // config is written.
  if (!node.ok() || !std::filesystem::exists(script)) GTEST_SKIP() << "node or server-everything is not installed";
  {
    // The inner scope closes the file, so its content is complete on disk before the program
    // starts. The paths go into the JSON unescaped and must hold no quotes or backslashes.
    std::ofstream mcp(home_.Path() / ".mivra" / "mcp.json");
    mcp << R"({"servers":[{"name":"everything","command":")" << *node << R"(","args":[")" << script
        << R"(","stdio"]}]})";
  }
  Start(120, 40);
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  // The servers connect in the background; give the handshake its time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool offered = false;
  // The tool list is visible only in a request, so each round sends a small turn and looks for the
  // tool's name in it. The number makes every echo distinct, so the wait cannot be met by the
  // previous round's answer.
  for (int attempt = 0; !offered && std::chrono::steady_clock::now() < deadline; ++attempt) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    tmux_.Type("probe " + std::to_string(attempt));
    tmux_.Keys({"Enter"});
    ASSERT_TRUE(tmux_.WaitForText("Echo: probe " + std::to_string(attempt))) << tmux_.Last();
    offered = server_.Requests().back().body.find("\"mcp__everything__echo\"") != std::string::npos;
  }
  ASSERT_TRUE(offered) << "the MCP tools never reached a request";
  tmux_.Type("call it [mcp]");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Result: Echo: via mcp")) << tmux_.Last();
  Quit();
}

// A server whose tool list is nested 100000 deep used to crash the program a
// second after start, and every later start, since the entry stays in
// mcp.json: now /mcp-list shows the refusal and the session goes on.
TEST_F(SessionInTmux, AServerAnsweringDeeplyNestedJsonIsReportedNotFatal) {
  {
    std::ofstream mcp(home_.Path() / ".mivra" / "mcp.json");
    // The "deep" argument makes the fake server give the deeply nested answer.
    mcp << R"({"servers":[{"name":"deep","command":")" << MIVRA_MCP_FAKE_SERVER << R"(","args":["deep"]}]})";
  }
  Start(160, 40);
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  bool reported = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The listing shows the state at the moment it is asked for, so the command is repeated until
  // the refusal is there. A plain capture is used because a miss should lead to another try, not
  // to a failure. Both phrases must be in the same capture.
  while (!reported && std::chrono::steady_clock::now() < deadline) {
    tmux_.Type("/mcp-list");
    tmux_.Keys({"Enter"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string screen = tmux_.Screen();
    reported = screen.find("消息被拒绝") != std::string::npos && screen.find("nested deeper") != std::string::npos;
  }
  ASSERT_TRUE(reported) << tmux_.Last();
  // An ordinary turn and a clean exit show that the session survived the refused server.
  tmux_.Type("still here");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Echo: still here")) << tmux_.Last();
  Quit();
}

TEST_F(SessionInTmux, ANewerReleaseIsAnnounced) {
  TestHttpServer codeHost;
  codeHost.Route("/repos/mivra/mivra/releases/latest",
                 Answer::Text(R"({"tag_name":"v99.1.0","html_url":"https://example.invalid/r"})")
                     .Header("Content-Type", "application/json"));
  // Owner and repo must match the path routed above, and env_ has to be filled before Start. The
  // local server stays alive until the test ends, which covers the wait for the announcement.
  env_ = {"MIVRA_GITHUB_API_URL=" + codeHost.Url(""), "MIVRA_RELEASE_OWNER=mivra", "MIVRA_RELEASE_REPO=mivra"};
  Start(120, 40);
  ASSERT_TRUE(tmux_.WaitFor([](const std::string& s) {
    return s.find("新版本可用") != std::string::npos && s.find("v99.1.0") != std::string::npos;
  })) << tmux_.Last();
}

TEST_F(SessionInTmux, SlashOpensThePaletteAndATypedPrefixFiltersIt) {
  Start(120, 40);
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  // No Enter is sent: the palette opens on the slash alone. The ▸ marks the selected entry, at
  // first /plan.
  tmux_.Type("/");
  ASSERT_TRUE(tmux_.WaitForText("/exit")) << tmux_.Last();
  for (const char* name : {"▸ /plan", "/model", "/sessions", "/web-config", "/working-mode", "/undo", "/help"}) {
    EXPECT_NE(tmux_.Last().find(name), std::string::npos) << name << "\n" << tmux_.Last();
  }
  // The input now reads "/wo". The disappearance of /exit is the sign that the filter has been
  // applied, so only then are the remaining entries checked.
  tmux_.Type("wo");
  ASSERT_TRUE(tmux_.WaitFor([](const std::string& s) { return s.find("/exit") == std::string::npos; }))
      << tmux_.Last();
  EXPECT_NE(tmux_.Last().find("▸ /workflows"), std::string::npos) << tmux_.Last();
  EXPECT_NE(tmux_.Last().find("  /working-mode"), std::string::npos) << tmux_.Last();
  EXPECT_EQ(tmux_.Last().find("/plan"), std::string::npos) << tmux_.Last();
}

TEST_F(SessionInTmux, ALargePasteBecomesAReferenceAndTheModelGetsTheText) {
  Start(120, 40);
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  std::string big;
  // Every line ends in a newline, which gives the 40 lines named in the reference.
  for (int i = 0; i < 40; ++i) big += "pasted line " + std::to_string(i) + "\n";
  tmux_.Run({"set-buffer", "-b", "big", big});
  // With -p tmux brackets the paste when the program has asked for that, so it arrives as one
  // paste and its newlines are not taken as 40 presses of Enter.
  tmux_.Run({"paste-buffer", "-p", "-b", "big", "-t", "mivra"});
  ASSERT_TRUE(tmux_.WaitForText("[Pasted text #0 +40 lines]")) << tmux_.Last();
  tmux_.Type(" summarise");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Echo: pasted line 0")) << tmux_.Last();
  std::string sent;
  for (const auto& req : server_.Requests()) {
    if (LastMessageOf(req).find("summarise") != std::string::npos) sent = LastMessageOf(req);
  }
  EXPECT_NE(sent.find("pasted line 0\npasted line 1\n"), std::string::npos) << sent;
  // The paste's last newline is kept and the typed text, with its leading space, follows it
  // directly.
  EXPECT_NE(sent.find("pasted line 39\n summarise"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("[Pasted text"), std::string::npos) << sent;
}

TEST_F(SessionInTmux, AtOpensThePickerAndTheChosenPathLandsInTheInput) {
  std::filesystem::create_directories(workspace_ / "src");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // program starts.
  std::ofstream(workspace_ / "src" / "main_entry.cc") << "int main() {}\n";
  Start(120, 40);
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  tmux_.Type("look at @main_en");
  ASSERT_TRUE(tmux_.WaitForText("▸ src/main_entry.cc")) << tmux_.Last();
  tmux_.Keys({"Tab"});
  ASSERT_TRUE(tmux_.WaitForText("❱ look at @src/main_entry.cc")) << tmux_.Last();
  // Typed without a leading space: choosing the path already added one, as the space before
  // "please" in the expected message shows.
  tmux_.Type("please");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Echo: look at")) << tmux_.Last();
  bool resolved = false;
  for (const auto& req : server_.Requests()) {
    // The request carries the path in backticks and without the @ that the input shows.
    resolved = resolved || LastMessageOf(req).find("look at `src/main_entry.cc` please") != std::string::npos;
  }
  EXPECT_TRUE(resolved) << "the mention reaches the model as a plain path";
}

// Over SSH the native clipboard is on the wrong machine: a drag over the
// input copies through the terminal's clipboard sequence, which this tmux
// server keeps as a paste buffer.
TEST_F(SessionInTmux, OverSshADraggedSelectionReachesTheTerminalClipboard) {
  env_ = {"SSH_TTY=/dev/pts/9"};
  Start(100, 30);
  // With "on", tmux accepts clipboard sequences from programs inside its panes and stores them as
  // paste buffers. It must be set before the drag, and it needs a running server, hence after
  // Start.
  tmux_.Run({"set-option", "-s", "set-clipboard", "on"});
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  tmux_.Type("copy me please");
  ASSERT_TRUE(tmux_.WaitForText("❱ copy me please")) << tmux_.Last();
  // SGR mouse reports: press on the input's first cell, drag, release.
  tmux_.Run({"send-keys", "-t", "mivra", "-l", "\x1b[<0;3;30M"});
  // In these reports 0 is the left button, 32 marks motion, and a final m in place of M is the
  // release. Positions are column then row, counted from 1: row 30 is the bottom of this pane, and
  // column 3 follows the two cells of "❱ ". Columns 3 to 9 hold the seven characters of "copy me".
  tmux_.Run({"send-keys", "-t", "mivra", "-l", "\x1b[<32;9;30M"});
  tmux_.Run({"send-keys", "-t", "mivra", "-l", "\x1b[<0;9;30m"});
  ASSERT_TRUE(tmux_.WaitForText("✓ 已复制")) << tmux_.Last();
  EXPECT_EQ(tmux_.Run({"show-buffer"}), "copy me");
}

}  // namespace
}  // namespace mivra::testing
