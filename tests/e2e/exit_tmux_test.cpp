// How the interactive program ends: by quitting, by a closed terminal, by a
// termination request or a crash, and how a turn's interrupt reaches the
// commands it runs. Each test drives the real program inside tmux and looks
// at the processes and files it leaves behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/http_server.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/model_requests.h"
#include "tests/support/model_script.h"
#include "tests/support/run_mivra.h"
#include "tests/support/temp_home.h"
#include "tests/support/tmux.h"
#include "tests/support/tmux_session.h"

namespace mivra::testing {
namespace {

namespace fs = std::filesystem;

// A command that records its process id in the file named and then sleeps as
// that same process.
std::string recordedSleep(const std::string& pidFile) { return "echo $$ > " + pidFile + "; exec sleep 300"; }

std::string bashCall(const std::string& command, bool background = false) {
  std::string args = R"({"command":")" + command + "\"";
  if (background) args += R"(,"run_in_background":true)";
  return args + "}";
}

Answer exitEndpointAnswer(const RecordedRequest& req) {
  const std::string last = LastMessageOf(req);
  const auto tools = MessagesOf(req, "tool");
  if (!tools.empty() && last == tools.back()) return TextAnswer({"Result: ", tools.back()});
  if (last.find("[both]") != std::string::npos) {
    return CallsAnswer({{"call_bg", "Bash", bashCall(recordedSleep("bg.pid"), true)},
                        {"call_fg", "Bash", bashCall(recordedSleep("fg.pid"))}});
  }
  if (last.find("[late]") != std::string::npos) {
    return CallsAnswer({{"call_late", "Bash", bashCall("touch started; sleep 3; touch late")}});
  }
  if (last.find("[many]") != std::string::npos) {
    std::vector<ScriptedCall> calls;
    for (int i = 0; i < 300; ++i) calls.push_back({"call_" + std::to_string(i), "Bash", bashCall("true")});
    return CallsAnswer(std::move(calls));
  }
  return TextAnswer({"Echo: ", last});
}

bool processGone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Polls pred for up to a minute (a loaded machine running sanitized programs is slow).
template <typename Pred>
bool eventually(Pred pred) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pred();
}

// The number in the file, once it holds one.
int readPid(const fs::path& file) {
  int pid = 0;
  eventually([&] {
    std::ifstream in(file);
    return static_cast<bool>(in >> pid) && pid > 0;
  });
  return pid;
}

class ExitInTmux : public TempHomeTest {
 protected:
  void SetUp() override {
    server_.Respond("/v1/chat/completions",
                    [](const RecordedRequest& req) -> std::optional<Answer> { return exitEndpointAnswer(req); });
    workspace_ = ScratchWorkspace(home_.Path(), server_.Url("/v1"));
  }

  // Starts the program in its workspace; the program's process id (the one
  // its shell started) is written to mivra.pid, and the shell around it says
  // how it ended and keeps the pane open.
  void Start() {
    const std::string inner = "echo $$ > \"$2/mivra.pid\"; HOME=\"$1\" TERM=xterm-256color exec \"$0\"";
    tmux_.Run({"new-session", "-d", "-s", "mivra", "-x", "120", "-y", "40", "-c", workspace_.string(), "sh", "-c",
               "sh -c '" + inner + "' \"$0\" \"$1\" \"$2\"; echo \"mivra exited: $?\"; exec sleep 600",
               MivraBinary(), home_.Path().string(), workspace_.string()});
    ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  }

  // The terminal's state as tmux sees it: "<alternate screen> <mouse reporting>".
  std::string paneModes() { return tmux_.Run({"display-message", "-p", "-t", "mivra", "#{alternate_on} #{mouse_any_flag}"}); }

  // Asks the model for a foreground and a background command and waits until both run.
  void startCommands() {
    tmux_.Type("go [both]");
    tmux_.Keys({"Enter"});
    fg_ = readPid(workspace_ / "fg.pid");
    bg_ = readPid(workspace_ / "bg.pid");
    ASSERT_GT(fg_, 0);
    ASSERT_GT(bg_, 0);
    ASSERT_FALSE(processGone(fg_));
    ASSERT_FALSE(processGone(bg_));
  }

  TestHttpServer server_;
  fs::path workspace_;
  Tmux tmux_{"mivra"};
  int fg_ = 0, bg_ = 0;
};

TEST_F(ExitInTmux, QuittingEndsForegroundAndBackgroundCommands) {
  Start();
  startCommands();
  tmux_.Keys({"C-c"});
  tmux_.Keys({"C-c"});
  ASSERT_TRUE(tmux_.WaitForText("mivra exited: 0")) << tmux_.Last();
  EXPECT_TRUE(eventually([&] { return processGone(fg_); })) << "the foreground command outlived the program";
  EXPECT_TRUE(eventually([&] { return processGone(bg_); })) << "the background command outlived the program";
}

TEST_F(ExitInTmux, AClosedTerminalEndsCommandsAndServersAndKeepsTheHistory) {
  {
    std::ofstream mcp(home_.Path() / ".mivra" / "mcp.json");
    // The server's shell stays in its group after the server itself ends
    // (as when its input closes): the whole group must go.
    mcp << R"({"servers":[{"name":"fake","command":"sh","args":["-c","echo $$ > )" << (workspace_ / "mcp.pid").string()
        << "; " << MIVRA_MCP_FAKE_SERVER << R"( plain; exec sleep 300"]}]})";
  }
  Start();
  const int server = readPid(workspace_ / "mcp.pid");
  ASSERT_GT(server, 0);
  tmux_.Type("keep this line");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Echo: keep this line")) << tmux_.Last();
  startCommands();
  const int program = readPid(workspace_ / "mivra.pid");
  tmux_.Run({"kill-session", "-t", "mivra"});  // the terminal hangs up
  EXPECT_TRUE(eventually([&] { return processGone(program); })) << "the program outlived its terminal";
  EXPECT_TRUE(eventually([&] { return processGone(fg_); })) << "the foreground command outlived the terminal";
  EXPECT_TRUE(eventually([&] { return processGone(bg_); })) << "the background command outlived the terminal";
  EXPECT_TRUE(eventually([&] { return processGone(server); })) << "the MCP server outlived the terminal";

  Start();
  EXPECT_NE(tmux_.Last().find("Echo: keep this line"), std::string::npos) << tmux_.Last();
}

TEST_F(ExitInTmux, TerminationLeavesInOrderAndRestoresTheTerminal) {
  Start();
  startCommands();
  EXPECT_EQ(paneModes(), "1 1\n");
  const int program = readPid(workspace_ / "mivra.pid");
  ASSERT_EQ(::kill(program, SIGTERM), 0);
  ASSERT_TRUE(tmux_.WaitForText("mivra exited: ")) << tmux_.Last();
  EXPECT_EQ(paneModes(), "0 0\n");
  EXPECT_TRUE(eventually([&] { return processGone(fg_); }));
  EXPECT_TRUE(eventually([&] { return processGone(bg_); }));
}

// Nothing can catch SIGKILL: what is left behind restores the terminal.
TEST_F(ExitInTmux, AProgramKilledOutrightStillLeavesTheTerminalUsable) {
  Start();
  EXPECT_EQ(paneModes(), "1 1\n");
  const int program = readPid(workspace_ / "mivra.pid");
  // The session runs in the program's only child; the program itself stays behind to guard the terminal.
  int session = 0;
  ASSERT_TRUE(eventually([&] {
    std::ifstream children("/proc/" + std::to_string(program) + "/task/" + std::to_string(program) + "/children");
    return static_cast<bool>(children >> session);
  })) << "the program runs the session itself";
  ASSERT_EQ(::kill(session, SIGKILL), 0);
  ASSERT_TRUE(tmux_.WaitForText("mivra exited: 137")) << tmux_.Last();
  EXPECT_EQ(paneModes(), "0 0\n");
}

TEST_F(ExitInTmux, EscTwiceStopsTheRunningCommand) {
  Start();
  tmux_.Type("go [late]");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(eventually([&] { return fs::exists(workspace_ / "started"); }));
  tmux_.Keys({"Escape"});
  ASSERT_TRUE(tmux_.WaitForText("再按一次 Esc")) << tmux_.Last();
  tmux_.Keys({"Escape"});
  ASSERT_TRUE(tmux_.WaitForText("已中断")) << tmux_.Last();
  // The command would have finished three seconds after it started.
  std::this_thread::sleep_for(std::chrono::seconds(6));
  EXPECT_FALSE(fs::exists(workspace_ / "late")) << "the interrupted command ran on";
  tmux_.Keys({"C-c"});  // the interrupted request is back in the input
  tmux_.Type("after");
  tmux_.Keys({"Enter"});
  EXPECT_TRUE(tmux_.WaitForText("Echo: after")) << tmux_.Last();
}

// Quitting while a batch of tool calls runs leaves their workers behind; the
// exit must not tear down what they still use (a sanitized build reports it).
TEST_F(ExitInTmux, QuittingDuringABatchOfToolCallsExitsCleanly) {
  for (int round = 0; round < 3; ++round) {
    Start();
    tmux_.Type("go [many] " + std::to_string(round));
    tmux_.Keys({"Enter"});
    ASSERT_TRUE(tmux_.WaitForText("Bash (true)")) << tmux_.Last();
    tmux_.Keys({"C-c"});
    tmux_.Keys({"C-c"});
    ASSERT_TRUE(tmux_.WaitForText("mivra exited: ")) << tmux_.Last();
    EXPECT_NE(tmux_.Last().find("mivra exited: 0"), std::string::npos) << tmux_.Last();
    tmux_.Run({"kill-session", "-t", "mivra"});
  }
}

// A connection that sends its request a byte at a time keeps its thread
// busy; moving the panel waits for that thread, and the terminal must not.
TEST_F(ExitInTmux, MovingThePanelNeverFreezesTheTerminal) {
  Start();
  ASSERT_TRUE(tmux_.WaitFor([](const std::string& s) { return s.find("?t=") != std::string::npos; })) << tmux_.Last();
  const std::string screen = tmux_.Last();
  const size_t at = screen.find("http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << screen;
  const int oldPort = std::stoi(screen.substr(at + 17));

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in addr = loopbackAddress(oldPort);
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    const std::string request = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    for (size_t i = 0; !stop; ++i) {
      const char c = i < request.size() ? request[i] : 'a';
      if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });

  const int newPort = FreeLoopbackPort();
  tmux_.Type("/web-config");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("0.0.0.0 8080")) << "the dialog's placeholder\n" << tmux_.Last();
  tmux_.Type("127.0.0.1 " + std::to_string(newPort));
  tmux_.Keys({"Enter"});
  tmux_.Type("still answering");
  // The slow peer never finishes on its own: a loop that waited for it
  // would not echo the text before the wait below gives up. (The panel may
  // close the peer when it moves; that must not be what frees the loop,
  // and the move runs off the loop either way.)
  const bool answered = tmux_.WaitForText("still answering");
  stop = true;
  trickle.join();
  ::close(fd);
  ASSERT_TRUE(answered) << tmux_.Last();
  EXPECT_TRUE(tmux_.WaitForText("http://127.0.0.1:" + std::to_string(newPort))) << tmux_.Last();
}

}  // namespace
}  // namespace mivra::testing
