#include "base/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "tests/support/self_exec.h"

namespace mivra::base {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr auto kLong = 60s;  // generous: a loaded CI machine under sanitizers

SpawnOptions cmd(std::vector<std::string> argv, OutputTo out = OutputTo::kJoint) {
  SpawnOptions o;
  o.argv = std::move(argv);
  o.output = out;
  return o;
}

SpawnOptions sh(const std::string& script, OutputTo out = OutputTo::kJoint) { return cmd({"/bin/sh", "-c", script}, out); }

// No deadline here: a hang shows as the test's own time-out instead.
Captured capture(SpawnOptions o, std::string_view input = {}) {
  Result<Captured> r = Capture(Context::Background(), std::move(o), input);
  EXPECT_TRUE(r.ok()) << r.error().Message();
  return r.ok() ? std::move(r).take() : Captured{};
}

std::string statusText(const Status& s) { return s.ok() ? "ok" : s.error().Message(); }

// True when pid is gone or only a zombie left for someone else to reap.
bool goneOrZombie(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!f || !std::getline(f, line)) return true;
  size_t p = line.rfind(')');
  return p == std::string::npos || p + 2 >= line.size() || line[p + 2] == 'Z' || line[p + 2] == 'X';
}

template <typename F>
bool eventually(F&& f, Clock::duration limit = 30s) {
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return f();
}

std::set<std::string> openFds(int pid) {
  std::set<std::string> fds;
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& e : std::filesystem::directory_iterator(dir)) fds.insert(e.path().filename().string());
  return fds;
}

// Reads lines from fd until it has n of them.
std::vector<std::string> readLines(int fd, size_t n) {
  std::string buf;
  std::vector<std::string> lines;
  char c;
  while (lines.size() < n && ::read(fd, &c, 1) == 1) {
    if (c == '\n') {
      lines.push_back(buf);
      buf.clear();
    } else {
      buf.push_back(c);
    }
  }
  return lines;
}

TEST(ProcessTest, ExitTexts) {
  struct Case {
    const char* script;
    const char* text;
    int code;
  } cases[] = {
      {"exit 0", "ok", 0},
      {"exit 1", "exit status 1", 1},
      {"exit 255", "exit status 255", 255},
      {"kill -KILL $$", "signal: killed", -1},
      {"kill -TERM $$", "signal: terminated", -1},
      {"kill -INT $$", "signal: interrupt", -1},
      {"kill -HUP $$", "signal: hangup", -1},
  };
  // Ignored dispositions pass to children, and a runner started in the
  // background of a script has SIGINT ignored: make the case deterministic.
  ::signal(SIGINT, SIG_DFL);
  for (const Case& c : cases) {
    Captured r = capture(sh(c.script));
    EXPECT_EQ(statusText(r.status), c.text) << c.script;
    EXPECT_EQ(statusText(r.state.Err()), c.text) << c.script;
    EXPECT_EQ(r.state.ExitCode(), c.code) << c.script;
  }
}

TEST(ProcessTest, KillTreeEndsChildThatIgnoresTermAndItsGrandchildren) {
  // The shell ignores SIGTERM and so do the sleeps it forks (an ignored
  // signal is inherited); one grandchild forks a great-grandchild of its own.
  Result<Process> p = Spawn(sh("trap '' TERM; sleep 300 & echo $!; "
                               "sh -c 'sleep 300 & echo $!; wait' & echo $!; wait"));
  ASSERT_TRUE(p.ok()) << p.error().Message();
  UniqueFd out = p->TakeStdout();
  std::vector<std::string> pids = readLines(out.Get(), 3);
  ASSERT_EQ(pids.size(), 3u);

  ASSERT_EQ(::killpg(p->Pgid(), SIGTERM), 0);
  EXPECT_FALSE(p->WaitFor(200ms).has_value()) << "the child should have ignored SIGTERM";

  ASSERT_TRUE(p->KillTree().ok());
  EXPECT_EQ(p->Wait().String(), "signal: killed");
  for (const std::string& pid : pids) EXPECT_TRUE(eventually([&] { return goneOrZombie(std::stoi(pid)); })) << pid;
  EXPECT_TRUE(p->KillTree().ok()) << "killing a tree that is gone is not an error";
}

// The exit sweeps /proc only in a program that started something: every
// start has to say so, even one that ended long before the exit.
TEST(ProcessTest, AStartIsSeenByTheExitsSweep) {
  Result<Process> p = Spawn(sh("exit 0"));
  ASSERT_TRUE(p.ok()) << p.error().Message();
  EXPECT_EQ(p->Wait().String(), "exit status 0");
  EXPECT_TRUE(AnyProcessStarted());
}

TEST(ProcessTest, KillTreeReachesGrandchildAfterTheChildExited) {
  Result<Process> p = Spawn(sh("sleep 300 >/dev/null 2>&1 & echo $!"));
  ASSERT_TRUE(p.ok());
  UniqueFd out = p->TakeStdout();
  std::vector<std::string> pids = readLines(out.Get(), 1);
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_EQ(p->Wait().String(), "exit status 0");
  int grandchild = std::stoi(pids[0]);
  ASSERT_FALSE(goneOrZombie(grandchild));

  ASSERT_TRUE(p->KillTree().ok());
  EXPECT_TRUE(eventually([&] { return goneOrZombie(grandchild); }));
}

TEST(ProcessTest, ChildGetsOnlyStdioAndItsOwnGroupAndCleanSignals) {
  // A descriptor opened without close-on-exec, as a careless library might.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &old), 0);

  Result<Process> p = Spawn(cmd({"sleep", "300"}));
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(leaked);
  ASSERT_TRUE(p.ok()) << p.error().Message();

  // sleep's own start-up opens locale files for a moment; an inherited
  // descriptor would stay open, so wait for the set to settle.
  const std::set<std::string> stdio{"0", "1", "2"};
  std::set<std::string> fds = openFds(p->Pid());
  for (int i = 0; i < 200 && fds != stdio; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    fds = openFds(p->Pid());
  }
  EXPECT_EQ(fds, stdio);
  EXPECT_EQ(::getpgid(p->Pid()), p->Pid());
  EXPECT_EQ(p->Pgid(), p->Pid());
  std::ifstream status("/proc/" + std::to_string(p->Pid()) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) == 0) {
      EXPECT_EQ(line, "SigBlk:\t0000000000000000");
    }
    if (line.rfind("SigIgn:", 0) == 0) {
      unsigned long long ignored = std::stoull(line.substr(8), nullptr, 16);
      EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << line;
    }
  }
  ASSERT_TRUE(p->KillTree().ok());
  EXPECT_EQ(p->Wait().String(), "signal: killed");
}

TEST(ProcessTest, StdinIsDevNullUnlessPiped) {
  Captured r = capture(sh("readlink /proc/$$/fd/0; cat; echo end"));
  EXPECT_EQ(r.out, "/dev/null\nend\n");

  std::string big(1 << 20, 'x');  // larger than any pipe buffer both ways
  ::signal(SIGPIPE, SIG_IGN);
  r = capture(cmd({"cat"}), big);
  EXPECT_EQ(r.out.size(), big.size());
  EXPECT_TRUE(r.status.ok());

  // A child that stops reading early does not fail the run.
  r = capture(sh("head -c 3"), big);
  EXPECT_EQ(r.out, "xxx");
  EXPECT_TRUE(r.status.ok()) << statusText(r.status);
}

TEST(ProcessTest, OutputModes) {
  const char* script = "echo out; echo err >&2";
  EXPECT_EQ(capture(sh(script, OutputTo::kJoint)).out, "out\nerr\n");
  Captured sep = capture(sh(script, OutputTo::kSeparate));
  EXPECT_EQ(sep.out, "out\n");
  EXPECT_EQ(sep.err, "err\n");
  Captured only = capture(sh(script, OutputTo::kStdout));
  EXPECT_EQ(only.out, "out\n");
  EXPECT_EQ(only.err, "");
}

TEST(ProcessTest, EnvironmentInheritReplaceAndOverride) {
  ASSERT_EQ(::setenv("MIVRA_PROC_TEST", "inherited", 1), 0);
  SpawnOptions o = sh("echo \"$MIVRA_PROC_TEST|$EXTRA\"");
  EXPECT_EQ(capture(o).out, "inherited|\n");

  o.env_set = {"EXTRA=added", "MIVRA_PROC_TEST=overridden"};
  EXPECT_EQ(capture(o).out, "overridden|added\n");

  SpawnOptions r = cmd({"/usr/bin/env"});
  r.env = std::vector<std::string>{"A=1", "B=2"};
  r.env_set = {"A=3"};
  EXPECT_EQ(capture(r).out, "A=3\nB=2\n");
  ::unsetenv("MIVRA_PROC_TEST");
}

TEST(ProcessTest, WorkingDirectoryLeavesTheProgramsOwnAlone) {
  char before[4096];
  ASSERT_NE(::getcwd(before, sizeof before), nullptr);
  SpawnOptions o = cmd({"pwd"});
  o.dir = "/tmp";
  EXPECT_EQ(capture(o).out, "/tmp\n");
  char after[4096];
  ASSERT_NE(::getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);

  o.argv = {"./true"};  // a relative program path counts from `dir`
  o.dir = "/bin";
  EXPECT_TRUE(capture(o).status.ok());

  o.dir = "/no/such/dir";
  Result<Process> bad = Spawn(o);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message(), "chdir /no/such/dir: no such file or directory");
}

TEST(ProcessTest, StartFailures) {
  Result<Process> p = Spawn(cmd({"/no/such/program"}));
  ASSERT_FALSE(p.ok());
  EXPECT_TRUE(IsNotExist(p.error())) << p.error().Message();
  p = Spawn(cmd({"no-such-program-mivra"}));
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().Message(), "exec: \"no-such-program-mivra\": executable file not found in $PATH");
  EXPECT_FALSE(Spawn(cmd({})).ok());
}

TEST(ProcessTest, NulInArgumentsEnvironmentOrDirectoryIsRefused) {
  using namespace std::string_literals;
  // A C string ends at the NUL: the child would run with the text cut short.
  struct Case {
    const char* name;
    SpawnOptions opts;
  };
  SpawnOptions in_arg = cmd({"/bin/echo", "a\0b"s});
  SpawnOptions in_program = cmd({"sh\0junk"s, "-c", "true"});
  SpawnOptions in_env = cmd({"/bin/true"});
  in_env.env = std::vector<std::string>{"A=1\0B=2"s};
  SpawnOptions in_env_set = cmd({"/bin/true"});
  in_env_set.env_set = {"A=1\0x"s};
  SpawnOptions in_dir = cmd({"/bin/true"});
  in_dir.dir = "/tmp\0/no/such/dir"s;
  const Case cases[] = {{"argument", in_arg},
                        {"program", in_program},
                        {"replacing environment", in_env},
                        {"added environment", in_env_set},
                        {"directory", in_dir}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Process> p = Spawn(c.opts);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error().Message(), "start: invalid argument");
  }
}

// The child runs without a controlling terminal even when the program has
// one, so a prompt on /dev/tty (git, ssh, `read < /dev/tty`) fails at once
// instead of stopping the child for good.
TEST(ProcessTest, ChildCannotOpenTheProgramsTerminal) {
  Result<Process> p = Spawn(cmd({"sleep", "300"}));
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(::getsid(p->Pid()), p->Pid());
  EXPECT_EQ(::getpgid(p->Pid()), p->Pid()) << "the group kill relies on the child leading its group";
  ASSERT_TRUE(p->KillTree().ok());
  p->Wait();

  // A helper run of this program takes a pseudo-terminal as its controlling
  // terminal and starts the child from there. A fresh process, not a fork:
  // the test program has threads by now.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  const int status = mivra::testing::RunTestInChild("ProcessTest.TerminalHelperStartsAChild", [&slave] {
    if (::setsid() < 0 || ::open(slave.c_str(), O_RDWR) < 0) ::_exit(2);
  });
  ::close(master);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Run by ChildCannotOpenTheProgramsTerminal in a process whose controlling
// terminal is a pseudo-terminal.
TEST(ProcessTest, TerminalHelperStartsAChild) {
  if (!mivra::testing::InChildRunOf("ProcessTest.TerminalHelperStartsAChild")) GTEST_SKIP() << "a helper of another test";
  UniqueFd tty(::open("/dev/tty", O_RDWR));
  ASSERT_TRUE(tty) << "the helper itself has the terminal";
  Result<Captured> r = Capture(kLong, sh("exec 3</dev/tty && echo opened"));
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(r->out.find("opened"), std::string::npos);
  EXPECT_FALSE(r->status.ok());
}

TEST(ProcessTest, InterruptTreeSendsSigintToTheWholeGroup) {
  ::signal(SIGINT, SIG_DFL);  // ignored dispositions would pass to the children
  // The grandchild runs in the foreground of the outer shell: a background
  // job of a non-interactive shell ignores SIGINT by rule, and would race.
  Result<Process> p = Spawn(sh("sh -c 'echo $$; exec sleep 300'; echo unreachable"));
  ASSERT_TRUE(p.ok());
  UniqueFd out = p->TakeStdout();
  std::vector<std::string> pids = readLines(out.Get(), 1);
  ASSERT_EQ(pids.size(), 1u);
  ASSERT_TRUE(p->InterruptTree().ok());
  std::optional<ExitState> end = p->WaitFor(kLong);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->String(), "signal: interrupt");
  EXPECT_TRUE(eventually([&] { return goneOrZombie(std::stoi(pids[0])); }));
  EXPECT_TRUE(p->InterruptTree().ok()) << "interrupting a tree that is gone is not an error";
}

TEST(ProcessTest, WaitTimesOutAndWakesOnCancel) {
  Result<Process> p = Spawn(cmd({"sleep", "300"}));
  ASSERT_TRUE(p.ok());
  EXPECT_FALSE(p->WaitFor(50ms).has_value());
  EXPECT_FALSE(p->TryWait().has_value());

  auto [ctx, cancel] = WithCancel(Context::Background());
  std::thread t([cancel = cancel] {
    std::this_thread::sleep_for(50ms);
    cancel();
  });
  Result<ExitState> w = p->Wait(ctx);
  t.join();
  ASSERT_FALSE(w.ok());
  EXPECT_TRUE(w.error().Is(ErrCanceled()));
  EXPECT_FALSE(p->TryWait().has_value()) << "a cancelled wait leaves the child running";

  ASSERT_TRUE(p->KillTree().ok());
  std::optional<ExitState> end = p->WaitFor(kLong);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->Signal(), SIGKILL);
}

TEST(ProcessTest, CaptureEndsAtDeadlineAndKeepsOutput) {
  auto start = Clock::now();
  Result<Captured> r = Capture(300ms, sh("echo before; sleep 300 & sleep 300; echo after"));
  ASSERT_TRUE(r.ok());
  EXPECT_LT(Clock::now() - start, 100s);
  EXPECT_EQ(r->out, "before\n");
  EXPECT_TRUE(r->status.error().Is(ErrDeadlineExceeded()));
  EXPECT_EQ(r->state.String(), "signal: killed");

  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  r = Capture(ctx, cmd({"sleep", "300"}));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->status.error().Is(ErrCanceled()));
}

TEST(ProcessTest, OutputReadIncrementallyFromAnotherThread) {
  Result<Process> p = Spawn(sh("echo one; read x < /proc/$$/fd/0; echo two", OutputTo::kJoint));
  ASSERT_TRUE(p.ok());
  std::string got;
  std::thread reader([fd = p->TakeStdout(), &got]() mutable { got = *ReadAll(fd.Get()); });
  ExitState st = p->Wait();
  reader.join();
  EXPECT_TRUE(st.Success());
  EXPECT_EQ(got, "one\ntwo\n");
}

TEST(LookPathTest, SearchesPathAndRefusesRelativeEntries) {
  std::string dir = std::filesystem::temp_directory_path() / ("mivra_lookpath_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir + "/bin");
  std::ofstream(dir + "/bin/tool") << "#!/bin/sh\n";
  ::chmod((dir + "/bin/tool").c_str(), 0755);
  std::ofstream(dir + "/bin/plain") << "data\n";

  EXPECT_EQ(*LookPath("tool", "/nonexistent:" + dir + "/bin"), dir + "/bin/tool");
  EXPECT_FALSE(LookPath("plain", dir + "/bin").ok()) << "not executable";
  Result<std::string> rel = LookPath("tool", std::filesystem::relative(dir + "/bin").string());
  ASSERT_FALSE(rel.ok());
  EXPECT_THAT(rel.error().Message(), HasSubstr("relative to current directory"));
  EXPECT_THAT(*LookPath("sh"), ::testing::EndsWith("/sh"));
  EXPECT_EQ(*LookPath("/bin/sh"), "/bin/sh");
  // Cut at the NUL, the name would find /bin/sh.
  Result<std::string> nul = LookPath(std::string("sh\0x", 4));
  ASSERT_FALSE(nul.ok());
  EXPECT_THAT(nul.error().Message(), HasSubstr("invalid argument"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mivra::base
