// How the interactive program ends: by quitting, by a closed terminal, by a
// termination request or a crash, and how a turn's interrupt reaches the
// commands it runs. Each test drives the real program inside tmux and looks
// at the processes and files it leaves behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/http_server.h"
#include "tests/support/leftovers.h"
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

// The commands' markers: `sleep` of a number no other test uses.
struct Markers {
  std::string fg = UniqueSleepSeconds(1);
  std::string bg = UniqueSleepSeconds(2);
};

// A slow answer that keeps the screen busy for a minute: a line every 20 ms.
Answer endlessAnswer() {
  std::vector<std::string> pieces;
  for (int i = 0; i < 3000; ++i) pieces.push_back("line " + std::to_string(i) + " " + std::string(100, 'x') + "\n\n");
  Answer a = TextAnswer(std::move(pieces));
  std::vector<Step> paced;
  for (Step& s : a.stream) {
    paced.push_back(std::move(s));
    paced.push_back(Step::Pause(std::chrono::milliseconds(20)));
  }
  a.stream = std::move(paced);
  return a;
}

Answer exitEndpointAnswer(const RecordedRequest& req, const Markers& mk) {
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
  if (last.find("[batch]") != std::string::npos) {
    return CallsAnswer({{"call_fg", "Bash", bashCall("sleep " + mk.fg)},
                        {"call_bg", "Bash", bashCall("sleep " + mk.bg, true)}});
  }
  if (last.find("[keep]") != std::string::npos) {
    return CallsAnswer({{"call_done", "Bash", bashCall("echo finished-first")},
                        {"call_fg", "Bash", bashCall("sleep " + mk.fg)}});
  }
  if (last.find("[endless]") != std::string::npos) return endlessAnswer();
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
                    [this](const RecordedRequest& req) -> std::optional<Answer> {
                      return exitEndpointAnswer(req, mk_);
                    });
    workspace_ = ScratchWorkspace(home_.Path(), server_.Url("/v1"));
  }
  void TearDown() override {
    KillProcessesWith("sleep " + mk_.fg);
    KillProcessesWith("sleep " + mk_.bg);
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

  // The session: the program's only child (the program guards the terminal).
  int sessionOf(int program) {
    int session = 0;
    eventually([&] {
      std::ifstream children("/proc/" + std::to_string(program) + "/task/" + std::to_string(program) + "/children");
      return static_cast<bool>(children >> session);
    });
    return session;
  }

  // Asks for the batch [foreground sleep, background sleep] and waits until
  // the foreground one runs: the background one is still to come.
  void startBatch() {
    tmux_.Type("go [batch]");
    tmux_.Keys({"Enter"});
    ASSERT_TRUE(eventually([&] { return !ProcessesWith("sleep " + mk_.fg).empty(); })) << tmux_.Last();
  }

  void expectNothingLeft() {
    EXPECT_TRUE(NoneLeftWith("sleep " + mk_.fg)) << "the foreground command outlived the program";
    EXPECT_TRUE(NoneLeftWith("sleep " + mk_.bg)) << "the background command outlived the program";
  }

  Markers mk_;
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


// Run as the terminal's own command (no shell around it), the program ends
// when the terminal goes, and its commands with it.
TEST_F(ExitInTmux, AsTheTerminalsOwnCommandItEndsWithTheTerminal) {
  tmux_.Run({"new-session", "-d", "-s", "mivra", "-x", "120", "-y", "40", "-c", workspace_.string(), "env",
             "HOME=" + home_.Path().string(), "TERM=xterm-256color", MivraBinary()});
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  const int program = std::stoi(tmux_.Run({"display-message", "-p", "-t", "mivra", "#{pane_pid}"}));
  const int session = sessionOf(program);
  ASSERT_GT(session, 0);
  startBatch();
  tmux_.Run({"kill-server"});
  EXPECT_TRUE(eventually([&] { return processGone(program); })) << "the program outlived its terminal";
  EXPECT_TRUE(eventually([&] { return processGone(session); })) << "the session outlived its terminal";
  expectNothingLeft();
}

// The pid a shell sees is the guard's: killed outright, it takes the
// session and the session's commands with it.
TEST_F(ExitInTmux, KillingTheProgramOutrightEndsTheSessionAndItsCommands) {
  Start();
  const int program = readPid(workspace_ / "mivra.pid");
  const int session = sessionOf(program);
  ASSERT_GT(session, 0);
  startBatch();
  ASSERT_EQ(::kill(program, SIGKILL), 0);
  EXPECT_TRUE(eventually([&] { return processGone(session); })) << "the session outlived its guard";
  expectNothingLeft();
}

// Killed outright, the session leaves its commands to the guard, which ends them.
TEST_F(ExitInTmux, KillingTheSessionOutrightEndsItsCommands) {
  Start();
  const int session = sessionOf(readPid(workspace_ / "mivra.pid"));
  ASSERT_GT(session, 0);
  startBatch();
  ASSERT_EQ(::kill(session, SIGKILL), 0);
  ASSERT_TRUE(tmux_.WaitForText("mivra exited: 137")) << tmux_.Last();
  expectNothingLeft();
}

// Every way out while a batch runs its first command: neither that command
// nor the one the abandoned batch would start next outlives the program,
// and a signal's exit says which signal it was.
TEST_F(ExitInTmux, EveryWayOutMidBatchLeavesNothing) {
  enum class Target { kKeys, kProgram, kSession };
  struct Way {
    const char* name;
    Target target;
    std::vector<int> signals;  // sent 50 ms apart
    const char* status;
  };
  const Way ways[] = {
      {"Ctrl+C twice", Target::kKeys, {}, "0"},
      {"/exit", Target::kKeys, {}, "0"},
      {"SIGHUP to the program", Target::kProgram, {SIGHUP}, "129"},
      {"SIGTERM to the program", Target::kProgram, {SIGTERM}, "143"},
      {"SIGTERM twice", Target::kProgram, {SIGTERM, SIGTERM}, "143"},
      {"SIGINT to the program", Target::kProgram, {SIGINT}, "130"},
      {"SIGINT to the session", Target::kSession, {SIGINT}, "130"},
      {"SIGQUIT to the session", Target::kSession, {SIGQUIT}, "131"},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    Start();
    const int program = readPid(workspace_ / "mivra.pid");
    const int session = sessionOf(program);
    startBatch();
    if (std::string(way.name) == "/exit") {
      tmux_.Keys({"C-c"});  // interrupts the turn; the request is back in the input
      ASSERT_TRUE(tmux_.WaitForText("已中断")) << tmux_.Last();
      tmux_.Keys({"C-c"});
      tmux_.Type("/exit");
      tmux_.Keys({"Enter"});
    } else if (way.target == Target::kKeys) {
      tmux_.Keys({"C-c"});
      tmux_.Keys({"C-c"});
    }
    for (size_t i = 0; i < way.signals.size(); ++i) {
      const int rc = ::kill(way.target == Target::kSession ? session : program, way.signals[i]);
      if (i == 0) {
        ASSERT_EQ(rc, 0);  // a later one may find the program gone already
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(tmux_.WaitForText("mivra exited: ")) << tmux_.Last();
    EXPECT_NE(tmux_.Last().find(std::string("mivra exited: ") + way.status), std::string::npos) << tmux_.Last();
    expectNothingLeft();
    TearDown();
    tmux_.Run({"kill-session", "-t", "mivra"});
  }
}

// Stopped from outside, the session gives a job-control shell its terminal
// back; continued with fg, it takes the terminal again and goes on.
TEST_F(ExitInTmux, AStoppedSessionHandsTheTerminalBackUntilContinued) {
  tmux_.Run({"new-session", "-d", "-s", "mivra", "-x", "120", "-y", "40", "-c", workspace_.string(), "env",
             "HOME=" + home_.Path().string(), "TERM=xterm-256color", "PS1=shell> ", "bash", "--norc", "--noprofile",
             "-i"});
  ASSERT_TRUE(tmux_.WaitForText("shell>")) << tmux_.Last();
  tmux_.Type(MivraBinary());
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  const int shell = std::stoi(tmux_.Run({"display-message", "-p", "-t", "mivra", "#{pane_pid}"}));
  const int program = sessionOf(shell);
  const int session = sessionOf(program);
  ASSERT_GT(session, 0);
  ASSERT_EQ(::kill(session, SIGSTOP), 0);
  ASSERT_TRUE(tmux_.WaitForText("Stopped")) << tmux_.Last();
  EXPECT_EQ(paneModes(), "0 0\n");
  tmux_.Type("fg");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  EXPECT_TRUE(eventually([&] { return paneModes() == "1 1\n"; })) << "the screen's modes are not back";
  tmux_.Type("still here");
  tmux_.Keys({"Enter"});
  EXPECT_TRUE(tmux_.WaitForText("Echo: still here")) << tmux_.Last();
  tmux_.Keys({"C-c"});
  tmux_.Keys({"C-c"});
  EXPECT_TRUE(eventually([&] { return processGone(program); })) << tmux_.Last();
}

// A terminal whose reader stopped takes no more output: the exit must not wait on it.
TEST_F(ExitInTmux, AStoppedTerminalReaderCannotHoldTheExit) {
  Start();
  const int program = readPid(workspace_ / "mivra.pid");
  const int session = sessionOf(program);
  tmux_.Type("go [endless]");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("xxxxxxxxxx")) << tmux_.Last();
  const int server = std::stoi(tmux_.Run({"display-message", "-p", "#{pid}"}));
  ASSERT_EQ(::kill(server, SIGSTOP), 0);
  // Long enough for the stream to fill what the terminal buffers.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_EQ(::kill(program, SIGTERM), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(::kill(program, SIGTERM), 0);
  const bool gone = eventually([&] { return processGone(program) && processGone(session); });
  ::kill(server, SIGCONT);
  EXPECT_TRUE(gone) << "the exit waited on the terminal";
}

// Quitting mid-turn keeps what an interruption keeps: the user's message,
// and the result of the call that finished before the exit (the call the
// exit ended may follow with its own).
TEST_F(ExitInTmux, QuittingMidTurnKeepsTheMessageAndTheFinishedResults) {
  Start();
  tmux_.Type("go [keep] please");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(eventually([&] { return !ProcessesWith("sleep " + mk_.fg).empty(); })) << tmux_.Last();
  ASSERT_EQ(::kill(readPid(workspace_ / "mivra.pid"), SIGTERM), 0);
  ASSERT_TRUE(tmux_.WaitForText("mivra exited: 143")) << tmux_.Last();
  tmux_.Run({"kill-session", "-t", "mivra"});
  fs::remove(workspace_ / "mivra.pid");

  Start();
  EXPECT_NE(tmux_.Last().find("go [keep] please"), std::string::npos) << tmux_.Last();
  EXPECT_NE(tmux_.Last().find("echo finished-first"), std::string::npos) << tmux_.Last();
  tmux_.Type("and then");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Echo: and then")) << tmux_.Last();
  // The turn's own request: a background request (a title, a probe) may
  // come after it.
  const auto requests = server_.Requests();
  const auto turn = std::find_if(requests.rbegin(), requests.rend(), [](const RecordedRequest& r) {
    return r.body.find("and then") != std::string::npos;
  });
  ASSERT_NE(turn, requests.rend()) << "no request carried the next message";
  const auto results = MessagesOf(*turn, "tool");
  ASSERT_FALSE(results.empty()) << "the finished result was lost";
  EXPECT_NE(results[0].find("finished-first"), std::string::npos) << results[0];
}

}  // namespace
}  // namespace mivra::testing
