#include "tools/command.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "tools/args.h"
#include "tools/command_foreground.h"
#include "tools/sandbox.h"

namespace mivra::tools {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Shortened timings for every test but the real-time one. The hand-off stays
// long enough that a short command on a loaded machine is never handed over;
// the hand-off tests shorten it further and use commands that cannot end by
// themselves.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCommandTimings({.handoff = 10000ms, .drain = 200ms, .removal = 300000ms});
    char tmpl[] = "/tmp/mivra-cmd-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    SetCommandTimings({});
    fs::remove_all(dir_);
  }

  static std::string idIn(const std::string& text) {
    const size_t at = text.find("bash_");
    if (at == std::string::npos) return "";
    size_t end = at + 5;
    while (end < text.size() && isdigit(static_cast<unsigned char>(text[end]))) ++end;
    return text.substr(at, end - at);
  }

  // Polls until pred holds; generous for a loaded machine.
  template <typename Pred>
  static bool eventually(Pred pred, std::chrono::seconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (pred()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return pred();
  }

  static bool isDone(const std::string& id) {
    auto p = BgRegistry::Global().Find(id);
    return p && p->Done();
  }

  static std::string unknownId(const std::string& id) {
    return "没有 id 为 \"" + id + "\" 的后台进程(可能已结束并被清理)";
  }

  static std::string handoff(const std::string& lead, const std::string& id) {
    return lead + ",已**切到后台**(同一个进程继续运行,没杀重启)。\n句柄 id: " + id + "\n- 后续用 BashOutput(id=\"" + id +
           "\") 读输出 / 查就绪;\n- 用完用 KillBash(id=\"" + id +
           "\") 收尾;\n\n提示:下次启动 dev server / watch / daemon 这类常驻进程,**直接传 `run_in_background: true`**\n"
           "(无需在命令尾加 `&` / nohup)。";
  }

  std::string dir_;
};

TEST_F(CommandTest, ForegroundResults) {
  struct Case {
    const char* name;
    ArgTable args;
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"blank", {{"command", "   "}}, "错误: command 参数为空", false},
      {"not text", {{"command", 5}}, "错误: command 参数为空", false},
      {"denied",
       {{"command", "sudo ls"}},
       "🛡️ native 沙箱拒绝执行 —— 提权(sudo)。如确需运行不可信命令,请切到 docker 沙箱(/sandbox docker)",
       false},
      {"no output", {{"command", "true"}}, "(无输出)", true},
      {"exit 1", {{"command", "exit 1"}}, "[exit] exit status 1", false},
      {"output then exit", {{"command", "echo hi; exit 2"}}, "hi\n\n[exit] exit status 2", false},
      {"joint streams", {{"command", "echo out; echo err >&2; echo out2"}}, "out\nerr\nout2\n", true},
      {"stdin is empty", {{"command", "cat; echo end"}}, "end\n", true},
      {"pipe ends", {{"command", "yes | head -1"}}, "y\n", true},
      {"background flag as other text", {{"command", "echo fg"}, {"run_in_background", "True"}}, "fg\n", true},
      {"background flag on", {{"command", "echo fg"}, {"run_in_background", "on"}}, "fg\n", true},
  };
  // The program ignores SIGPIPE at start; its children must still get the default.
  ::signal(SIGPIPE, SIG_IGN);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolResult r = RunCommand(c.args);
    EXPECT_EQ(r.Output, c.text);
    EXPECT_EQ(r.Success, c.ok);
  }
}

TEST_F(CommandTest, LongOutputIsCutAt16KiB) {
  ToolResult r = RunCommand({{"command", "head -c 20000 /dev/zero | tr '\\0' a"}});
  ASSERT_TRUE(r.Success);
  EXPECT_EQ(r.Output, std::string(16384, 'a') + "\n... (输出被截断)");
  // No cut on the failure path.
  r = RunCommand({{"command", "head -c 20000 /dev/zero | tr '\\0' a; exit 1"}});
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Output, std::string(20000, 'a') + "\n[exit] exit status 1");
}

TEST_F(CommandTest, RunsInTheGivenDirectory) {
  const std::string before = fs::current_path().string();
  ToolResult r = RunCommand({{"command", "pwd"}, {"cwd", dir_}});
  EXPECT_EQ(r.Output, dir_ + "\n");
  EXPECT_EQ(fs::current_path().string(), before);
}

TEST_F(CommandTest, SleepIsKilledAtItsLimitNotHandedOver) {
  ToolResult r = RunCommand({{"command", "sleep 30; echo never"}, {"timeout", "1"}});
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Output, "\n超时(1s)");
  SetCommandTimings({.handoff = 1000ms, .drain = 200ms, .removal = 300000ms});
  r = RunCommand({{"command", "echo partial; exec sleep 30"}, {"timeout", 5.9}});
  // A command that is not a sleep is handed over before its limit.
  EXPECT_TRUE(r.Success);
  const std::string id = idIn(r.Output);
  EXPECT_EQ(r.Output, handoff("命令前台跑了 1s 仍未退出", id));
  (void)KillBash({{"id", id}});
}

TEST_F(CommandTest, LimitKillsTheWholeTreeAndKeepsTheOutput) {
  SetCommandTimings({.handoff = 60000ms, .drain = 200ms, .removal = 300000ms});
  ToolResult r = RunCommand({{"command", "echo started; sleep 30 & sleep 30; echo never"}, {"timeout", 1}});
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Output, "started\n\n超时(1s)");
}

TEST_F(CommandTest, HandedOverCommandKeepsRunningAndIsReadIncrementally) {
  SetCommandTimings({.handoff = 1000ms, .drain = 200ms, .removal = 300000ms});
  ToolResult r = RunCommand({{"command", "echo begin; while [ ! -f go ]; do sleep 0.05; done; echo after"},
                                {"cwd", dir_}});
  ASSERT_TRUE(r.Success) << r.Output;
  const std::string id = idIn(r.Output);
  EXPECT_EQ(r.Output, handoff("命令前台跑了 1s 仍未退出", id));

  // The output collected in the foreground is the first read's.
  ToolResult out = BashOutput({{"id", id}});
  EXPECT_TRUE(out.Success);
  EXPECT_TRUE(out.Output.starts_with("[运行中] " + id + ",已运行 ")) << out.Output;
  EXPECT_TRUE(out.Output.ends_with("s\nbegin\n")) << out.Output;
  out = BashOutput({{"id", id}});
  EXPECT_TRUE(out.Output.ends_with("s\n(暂无新输出)")) << out.Output;

  std::ofstream(dir_ + "/go") << "";
  ASSERT_TRUE(eventually([&] { return isDone(id); }));
  out = BashOutput({{"id", id}});
  EXPECT_EQ(out.Output, "[已退出] " + id + ",退出码 0\nafter\n");

  ToolResult killed = KillBash({{"id", id}});
  EXPECT_TRUE(killed.Success);
  EXPECT_EQ(killed.Output, id + " 已自行退出,已从列表移除。");
  out = BashOutput({{"id", id}});
  EXPECT_FALSE(out.Success);
  EXPECT_EQ(out.Output, unknownId(id));
}

TEST_F(CommandTest, ChildHoldingThePipeIsAdoptedAfterTheDrain) {
  ToolResult r = RunCommand({{"command", "(while [ ! -f go ]; do sleep 0.05; done; echo late) & exit 3"},
                                {"cwd", dir_}});
  ASSERT_TRUE(r.Success) << r.Output;
  const std::string id = idIn(r.Output);
  EXPECT_EQ(r.Output, handoff("命令已返回,但仍有子进程在后台占用输出", id));
  // Still shown as running while the child holds the output.
  EXPECT_TRUE(BashOutput({{"id", id}}).Output.starts_with("[运行中] " + id));

  std::ofstream(dir_ + "/go") << "";
  ASSERT_TRUE(eventually([&] { return isDone(id); }));
  // The entry records the exit result the command itself returned.
  EXPECT_EQ(BashOutput({{"id", id}}).Output, "[已退出] " + id + ",退出码 3\nlate\n");
}

TEST_F(CommandTest, KillBashOfAnAdoptedEntryKillsTheGroupLeftBehind) {
  // The shell has exited; only its child, in the same group, holds the pipe.
  ToolResult r = RunCommand({{"command", "sleep 60 & exit 0"}});
  ASSERT_TRUE(r.Success) << r.Output;
  const std::string id = idIn(r.Output);
  auto proc = BgRegistry::Global().Find(id);
  ASSERT_TRUE(proc);
  EXPECT_EQ(KillBash({{"id", id}}).Output, "已结束 " + id + "。");
  // The pipe closes only when the child is gone.
  EXPECT_TRUE(eventually([&] { return proc->Done(); }));
}

TEST_F(CommandTest, BackgroundStartKillAndIds) {
  ToolResult r = RunCommand({{"command", "echo ready; exec sleep 30"}, {"run_in_background", true}});
  ASSERT_TRUE(r.Success);
  const std::string id = idIn(r.Output);
  EXPECT_EQ(r.Output, "已在后台启动 (id: " + id + ")。\n- 用 BashOutput(id=\"" + id +
                        "\") 读输出并查看是否就绪;\n- 服务通常不会立刻就绪,稍等再读,或在命令里探活(如 curl);\n- "
                        "用完务必 KillBash(id=\"" +
                        id + "\") 结束,否则会一直占用端口/资源。");

  // Ids keep counting across starts and hand-offs, never reused.
  ToolResult second = RunCommand({{"command", "true"}, {"run_in_background", "yes"}});
  const std::string id2 = idIn(second.Output);
  EXPECT_EQ(std::stoi(id2.substr(5)), std::stoi(id.substr(5)) + 1);

  ASSERT_TRUE(eventually([&] { return BashOutput({{"id", id}}).Output.find("ready") != std::string::npos; }));
  ToolResult killed = KillBash({{"id", id}});
  EXPECT_TRUE(killed.Success);
  EXPECT_EQ(killed.Output, "已结束 " + id + "。");
  EXPECT_EQ(BashOutput({{"id", id}}).Output, unknownId(id));
  EXPECT_EQ(KillBash({{"id", id}}).Output, unknownId(id));

  ASSERT_TRUE(eventually([&] { return isDone(id2); }));
  (void)KillBash({{"id", id2}});
  ToolResult third = RunCommand({{"command", "true"}, {"run_in_background", "1"}});
  EXPECT_EQ(std::stoi(idIn(third.Output).substr(5)), std::stoi(id2.substr(5)) + 1);
}

TEST_F(CommandTest, KillBashReportsTheLeftOverOutput) {
  ToolResult r = RunCommand({{"command", "echo bye"}, {"run_in_background", true}});
  const std::string id = idIn(r.Output);
  // Done means the pipe has closed, so every byte is in the buffer.
  ASSERT_TRUE(eventually([&] { return isDone(id); }));
  ToolResult killed = KillBash({{"id", id}});
  EXPECT_TRUE(killed.Success);
  EXPECT_EQ(killed.Output, id + " 已自行退出,已从列表移除。\n剩余输出:\nbye\n");
}

TEST_F(CommandTest, LookupErrors) {
  for (const ArgTable& args : {ArgTable{}, ArgTable{{"id", ""}}, ArgTable{{"id", 7}}}) {
    ToolResult r = BashOutput(args);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.Output, "id 参数为空,请传 RunCommand 后台启动时返回的 id(形如 bash_1)");
  }
  EXPECT_EQ(BashOutput({{"id", "bash_x\n"}}).Output, "没有 id 为 \"bash_x\\n\" 的后台进程(可能已结束并被清理)");
}

TEST_F(CommandTest, BackgroundChildInheritsNoDescriptorOfTheProgram) {
  // A descriptor the program opened without close-on-exec must not leak either.
  const int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 3);
  ToolResult r = RunCommand({{"command", "exec sleep 30"}, {"run_in_background", true}});
  ::close(stray);
  const std::string id = idIn(r.Output);
  auto proc = BgRegistry::Global().Find(id);
  ASSERT_TRUE(proc);
  const std::string fd_dir = "/proc/" + std::to_string(proc->proc().Pid()) + "/fd";
  std::string listing;
  // While the new program loads it briefly holds its own files open; a leaked
  // descriptor would stay.
  const bool only_stdio = eventually([&] {
    std::vector<std::string> fds;
    listing.clear();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fd_dir, ec)) {
      fds.push_back(e.path().filename().string());
      listing += fds.back() + "->" + fs::read_symlink(e.path(), ec).string() + " ";
    }
    std::sort(fds.begin(), fds.end());
    return fds == std::vector<std::string>{"0", "1", "2"};
  });
  EXPECT_TRUE(only_stdio) << listing;
  EXPECT_EQ(fs::read_symlink(fd_dir + "/0").string(), "/dev/null");
  (void)KillBash({{"id", id}});
}

TEST_F(CommandTest, EntryIsRemovedOnlyAfterItIsDone) {
  SetCommandTimings({.handoff = 10000ms, .drain = 200ms, .removal = 200ms});
  ToolResult r =
      RunCommand({{"command", "while [ ! -f go ]; do sleep 0.05; done"}, {"cwd", dir_}, {"run_in_background", true}});
  const std::string id = idIn(r.Output);
  // Longer than the removal delay, but the process is not done yet.
  std::this_thread::sleep_for(600ms);
  EXPECT_TRUE(BgRegistry::Global().Find(id));
  std::ofstream(dir_ + "/go") << "";
  EXPECT_TRUE(eventually([&] { return !BgRegistry::Global().Find(id); }));
  EXPECT_EQ(BashOutput({{"id", id}}).Output, unknownId(id));
}

TEST_F(CommandTest, RemovalTimerAfterKillBashDoesNothing) {
  SetCommandTimings({.handoff = 10000ms, .drain = 200ms, .removal = 300ms});
  ToolResult r = RunCommand({{"command", "true"}, {"run_in_background", true}});
  const std::string id = idIn(r.Output);
  ASSERT_TRUE(eventually([&] { return isDone(id); }));
  EXPECT_EQ(KillBash({{"id", id}}).Output, id + " 已自行退出,已从列表移除。");
  std::this_thread::sleep_for(600ms);  // the timer fires on a removed entry
  ToolResult next = RunCommand({{"command", "exec sleep 30"}, {"run_in_background", true}});
  const std::string id2 = idIn(next.Output);
  EXPECT_NE(id2, id);
  EXPECT_TRUE(BashOutput({{"id", id2}}).Success);
  (void)KillBash({{"id", id2}});
}

TEST_F(CommandTest, CommandHoldingNulIsRefusedBeforeAnythingRuns) {
  using namespace std::string_literals;
  // Cut at the NUL, the shell would run only the head, which the deny list
  // never saw on its own ("echo sudo\0" passes a pattern that wants a space
  // or the end after the word).
  const std::string commands[] = {"echo sudo\0"s, "touch made\0 tail"s};
  for (const std::string& command : commands) {
    for (const bool background : {false, true}) {
      SCOPED_TRACE(command.substr(0, command.find('\0')) + (background ? " (background)" : ""));
      ToolResult r = RunCommand({{"command", command}, {"cwd", dir_}, {"run_in_background", background}});
      EXPECT_FALSE(r.Success);
      EXPECT_EQ(r.Output, "错误: command 参数含有 NUL 字节,拒绝执行");
    }
  }
  std::this_thread::sleep_for(200ms);  // a background start would have run by now
  EXPECT_FALSE(fs::exists(dir_ + "/made"));
}

TEST_F(CommandTest, InterruptReachesForegroundCommandsOnly) {
  ::signal(SIGINT, SIG_DFL);  // an ignored disposition would pass to the commands
  // A background command and a handed-over one belong to no turn any more.
  SetCommandTimings({.handoff = 500ms, .drain = 200ms, .removal = 300000ms});
  const std::string bg_id = idIn(RunCommand({{"command", "exec sleep 30"}, {"run_in_background", true}}).Output);
  const std::string handed_id = idIn(RunCommand({{"command", "echo x; exec sleep 30"}}).Output);
  ASSERT_FALSE(bg_id.empty());
  ASSERT_FALSE(handed_id.empty());
  SetCommandTimings({.handoff = 10000ms, .drain = 200ms, .removal = 300000ms});

  std::optional<ToolResult> fg;
  std::thread turn([&] { fg = RunCommand({{"command", "touch started; sleep 30; touch finished"}, {"cwd", dir_}}); });
  const bool started = eventually([&] { return fs::exists(dir_ + "/started"); });
  // A shell hit between fork and exec of its next command runs that command
  // to its end before it dies: interrupt once `sleep` is surely running.
  std::this_thread::sleep_for(300ms);
  InterruptForegroundCommands();
  turn.join();
  ASSERT_TRUE(started);
  ASSERT_TRUE(fg.has_value());
  EXPECT_FALSE(fg->Success);
  EXPECT_EQ(fg->Output, "[exit] signal: interrupt");
  EXPECT_FALSE(fs::exists(dir_ + "/finished"));

  std::this_thread::sleep_for(300ms);  // time enough for an interrupted one to end
  for (const std::string& id : {bg_id, handed_id}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(BashOutput({{"id", id}}).Output.starts_with("[运行中] " + id)) << BashOutput({{"id", id}}).Output;
    (void)KillBash({{"id", id}});
  }
}

// An interrupt that comes while a command is still starting is not lost, and
// a released command is never reached.
TEST(ForegroundCommandsTest, InterruptDuringTheStartArrivesOnceStarted) {
  ::signal(SIGINT, SIG_DFL);
  ForegroundCommands registry;
  base::SpawnOptions opts;
  opts.argv = {"sleep", "30"};

  ForegroundCommands::Entry starting = registry.Add();
  registry.Interrupt();
  auto interrupted = base::Spawn(opts);
  ASSERT_TRUE(interrupted.ok());
  starting.Started(*interrupted);
  const auto end = interrupted->WaitFor(20s);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->String(), "signal: interrupt");

  ForegroundCommands::Entry released = registry.Add();
  auto kept = base::Spawn(opts);
  ASSERT_TRUE(kept.ok());
  released.Started(*kept);
  released.Release();
  registry.Interrupt();
  EXPECT_FALSE(kept->WaitFor(300ms).has_value());
  (void)kept->KillTree();
  kept->Wait();
}

// The one test on the real delays: a 15-second hand-off.
TEST(CommandRealTime, HandOffAfterFifteenSeconds) {
  SetCommandTimings({});
  const auto start = std::chrono::steady_clock::now();
  ToolResult r = RunCommand({{"command", "echo x; exec sleep 60"}, {"timeout", 60}});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(r.Success);
  EXPECT_TRUE(r.Output.starts_with("命令前台跑了 15s 仍未退出,已**切到后台**")) << r.Output;
  EXPECT_GE(took, 15s);
  const size_t at = r.Output.find("bash_");
  const std::string id = r.Output.substr(at, r.Output.find('\n', at) - at);
  EXPECT_TRUE(BashOutput({{"id", id}}).Output.ends_with("\nx\n"));
  EXPECT_TRUE(KillBash({{"id", id}}).Success);
}

TEST(LockedBufferTest, KeepsTheTailFromACharacterBoundary) {
  const size_t max = LockedBuffer::kMaxBytes;
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  struct Case {
    const char* name;
    std::vector<std::string> writes;
    std::string want;
  };
  const Case cases[] = {
      {"fits", {euro, std::string(max - 3, 'a')}, euro + std::string(max - 3, 'a')},
      {"cut inside the first character", {euro, std::string(max - 1, 'a')}, std::string(max - 1, 'a')},
      {"cut before the second character", {euro + euro, std::string(max - 4, 'a')}, euro + std::string(max - 4, 'a')},
      {"oldest dropped first", {std::string(max, 'a'), "xyz"}, std::string(max - 3, 'a') + "xyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockedBuffer buf;
    for (const std::string& w : c.writes) buf.Write(w);
    EXPECT_EQ(buf.Drain(), c.want);
    EXPECT_EQ(buf.Drain(), "");
  }
}

TEST(CommandPieces, AutoBackgroundExceptSleep) {
  const std::pair<const char*, bool> cases[] = {
      {"sleep 100", false}, {"  sleep\t5", false}, {"sleep;ls", false}, {"sleep&", false}, {"sleep|x", false},
      {"Sleep 1", true},    {"sleepy", true},      {"npm run dev", true}, {"", false},     {"   ", false},
  };
  for (const auto& [command, want] : cases) EXPECT_EQ(isAutoBackgroundAllowed(command), want) << command;
}

TEST(CommandPieces, BackgroundFlag) {
  for (const json& v : {json(true), json("true"), json("1"), json("yes")}) EXPECT_TRUE(backgroundRequested(v)) << v;
  for (const json& v : {json(false), json("True"), json("on"), json(1), json("YES"), json()}) {
    EXPECT_FALSE(backgroundRequested(v)) << v;
  }
}

TEST(CommandPieces, StatusDurations) {
  const std::pair<int, const char*> cases[] = {{0, "0s"},      {45, "45s"},         {60, "1m0s"},
                                               {65, "1m5s"},   {3723, "1h2m3s"},    {7200, "2h0m0s"}};
  for (const auto& [secs, want] : cases) EXPECT_EQ(formatSeconds(std::chrono::seconds(secs)), want);
  EXPECT_EQ(formatSeconds(1499ms), "1s");
  EXPECT_EQ(formatSeconds(1500ms), "2s");
}

}  // namespace
}  // namespace mivra::tools
