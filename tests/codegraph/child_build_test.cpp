// The child build: the envelope, the program's child mode and its failures.

#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "codegraph/child_build.h"
#include "tests/support/run_mivra.h"
#include "tests/support/self_exec.h"

namespace mivra::codegraph {
namespace {

namespace fs = std::filesystem;

fs::path workspace() {
  static int n = 0;
  fs::path p = fs::temp_directory_path() / ("cg-child-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
  fs::create_directories(p / "src");
  std::ofstream(p / "src/app.py") << "class App(Base):\n    def run(self):\n        start()\n";
  std::ofstream(p / "main.go") << "package main\n\nimport \"fmt\"\n\nfunc main() { fmt.Println(1) }\n";
  return p;
}

// The graph as the queries see it, maps included.
std::string summary(const Graph& g) {
  std::string s;
  for (const auto& x : g.Symbols()) s += x.QualifiedName() + ":" + x.File + ":" + std::to_string(x.Line) + ";";
  s += "|" + std::to_string(g.RawRefs().size()) + "|" + std::to_string(g.Callers("start", 0).total) +
       std::to_string(g.Callers("Println", 0).total) + std::to_string(g.Subtypes("Base").size()) +
       std::to_string(g.Imports("main.go").size());
  return s;
}

TEST(Envelope, RoundTripsTheGraphAndItsMaps) {
  const fs::path ws = workspace();
  auto built = inProcessBuild(ws.string(), "quick");
  ASSERT_TRUE(built.ok());
  const Graph& g = *built->graph;
  auto back = DecodeEnvelope(EncodeEnvelope({g.Symbols(), g.RawRefs(), g.RawEdges()}, true));
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(back->degraded);
  EXPECT_EQ(summary(*back->graph), summary(*built->graph));
  EXPECT_EQ(summary(*back->graph), "main:main.go:5;App:src/app.py:1;App.run:src/app.py:2;|5|1111");
  fs::remove_all(ws);
}

TEST(Envelope, RefusesTruncatedOrForeignData) {
  RawGraph g;
  g.Symbols.push_back({"A", "type", "a.ts", 1, 1, "", "", "typescript", true});
  const std::string data = EncodeEnvelope(g, false);
  for (size_t cut : {size_t(0), size_t(10), data.size() - 1}) {
    EXPECT_FALSE(DecodeEnvelope(data.substr(0, cut)).ok()) << cut;
  }
  EXPECT_FALSE(DecodeEnvelope(data + "x").ok());
  EXPECT_FALSE(DecodeEnvelope("{\"Symbols\":[]}").ok());
}

TEST(ChildBuild, TheProgramBuildsInAChildAndReportsItsFailure) {
  const std::string exe = testing::MivraBinary();
  ASSERT_FALSE(exe.empty());
  const fs::path ws = workspace();
  auto built = buildInChild(exe, ws.string(), "quick");
  ASSERT_TRUE(built.ok()) << built.error().Message();
  EXPECT_FALSE(built->degraded);
  auto local = inProcessBuild(ws.string(), "quick");
  EXPECT_EQ(summary(*built->graph), summary(*local->graph));

  auto failed = buildInChild(exe, (ws / "missing").string(), "quick");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Message(), "codegraph 子进程建图失败(疑似超内存/超时,已降级): exit status 1");

  // A program that cannot be started leaves the build to this process.
  auto fallback = buildInChild((ws / "no-such-program").string(), ws.string(), "quick");
  ASSERT_TRUE(fallback.ok());
  EXPECT_EQ(summary(*fallback->graph), summary(*local->graph));
  fs::remove_all(ws);
}

TEST(ChildBuild, ChildModeWritesOneEnvelopeAndNeedsADirectory) {
  const fs::path ws = workspace();
  auto r = testing::RunMivra({"__codegraph-build", ws.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto env = DecodeEnvelope(r.out);
  ASSERT_TRUE(env.ok());
  EXPECT_EQ(env->graph->Symbols().size(), 3u);

  // The word alone is no mode: the program goes on as if it were absent (into
  // the interactive session, which runs until it is stopped). A child-mode run
  // would have answered at once, so a short wait tells them apart.
  testing::RunOptions opts;
  opts.args = {"__codegraph-build"};
  opts.timeout = std::chrono::seconds(3);
  // The session keeps its conversations under HOME and its workspace.
  fs::create_directories(ws / "home");
  opts.env = {{"HOME", (ws / "home").string()}};
  opts.cwd = ws.string();
  auto alone = testing::RunMivra(opts);
  EXPECT_TRUE(alone.timed_out) << alone.err;
  EXPECT_FALSE(DecodeEnvelope(alone.out).ok());
  fs::remove_all(ws);
}

// In a fresh process: the watchdog starts a thread, which a child forked
// from this threaded test program may not do under ThreadSanitizer.
TEST(MemWatchdog, EndsTheProcessWithStatus75AtTheLimit) {
  const int status = mivra::testing::RunTestInChild("MemWatchdog.GrowsPastItsLimit");
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), kWatchdogExitStatus);
}

TEST(MemWatchdog, GrowsPastItsLimit) {
  if (!mivra::testing::InChildRunOf("MemWatchdog.GrowsPastItsLimit")) GTEST_SKIP() << "a helper of another test";
  startMemWatchdog(64 << 20);
  std::vector<char*> blocks;
  for (int i = 0; i < 64; ++i) {
    char* b = static_cast<char*>(std::malloc(4 << 20));
    std::memset(b, 1, 4 << 20);
    blocks.push_back(b);
  }
  ::sleep(5);
  ::_exit(0);
}

}  // namespace
}  // namespace mivra::codegraph
