// The index lifecycle: which roots are refused, when builds run, and what a
// change during a build does.

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "codegraph/index.h"

namespace mivra::codegraph {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The process id separates parallel runs and the counter separates calls within one run, so no two
// tests share a directory. canonical() needs an existing path, hence the create first; it resolves
// symlinks in the temp path, so later comparisons of roots with home work on one spelling.
fs::path tempDir(const std::string& tag) {
  static int n = 0;
  fs::path p = fs::temp_directory_path() / ("cg-index-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
  fs::create_directories(p);
  return fs::canonical(p);
}

// Reasons are compared word for word, because users see them. The trailing slash after home and
// "/etc/../opt" show that the root is normalized before it is matched: the latter becomes /opt, a
// system directory. A root without a marker is neither forbidden nor a project, yet still carries
// a reason.
TEST(ClassifyRoot, RefusesWideRootsAndFindsProjects) {
  const fs::path home = tempDir("home");
  fs::create_directories(home / "proj/.git");
  fs::create_directories(home / "plain");
  struct Case {
    std::string root;
    bool forbidden, project;
    std::string reason;
  } cases[] = {
      {"/", true, false, "工作目录是文件系统根目录"},
      {home.string(), true, false, "工作目录是用户主目录(范围过大)"},
      {home.string() + "/", true, false, "工作目录是用户主目录(范围过大)"},
      {home.parent_path().string(), true, false, "工作目录是主目录的上级(范围过大)"},
      {"/usr", true, false, "工作目录是系统目录(范围过大)"},
      {"/etc/../opt", true, false, "工作目录是系统目录(范围过大)"},
      {(home / "proj").string(), false, true, ""},
      {(home / "plain").string(), false, false, "未检测到项目标志(.git/go.mod/package.json 等),不自动预建图谱"},
  };
  for (const auto& c : cases) {
    RootClass r = classifyRoot(c.root, home.string());
    EXPECT_EQ(r.forbidden, c.forbidden) << c.root;
    EXPECT_EQ(r.project, c.project) << c.root;
    EXPECT_EQ(r.reason, c.reason) << c.root;
  }
  fs::remove_all(home);
}

TEST(StatusToken, NamesEveryStatus) {
  EXPECT_EQ(Token(Status::kIdle), "idle");
  EXPECT_EQ(Token(Status::kLoading), "loading");
  EXPECT_EQ(Token(Status::kReady), "ready");
  EXPECT_EQ(Token(Status::kStale), "stale");
  EXPECT_EQ(Token(Status::kDisabled), "disabled");
  EXPECT_EQ(Token(Status::kDegraded), "degraded");
  // A value outside the named ones falls back to "idle" instead of yielding an empty token.
  EXPECT_EQ(Token(static_cast<Status>(9)), "idle");
}

// A build that records its calls, can be held until released, and names its
// graph's one symbol after its number.
class FakeBuilds {
 public:
  // The returned function holds a shared_ptr, so an index thread that is still building after the
  // test ends keeps this object alive.
  static BuildFn fn(std::shared_ptr<FakeBuilds> self) {
    return [self](const std::string&, const std::string& mode) { return self->build(mode); };
  }
  base::Result<Assembled> build(const std::string& mode) {
    {
      std::unique_lock lock(mu_);
      // The number is fixed on entry and stays with this call through the wait, so names and
      // releases refer to the order in which builds started. A failed build uses up a number too.
      const int n = ++calls_;
      modes_.push_back(mode);
      // Notifying before the wait lets WaitCalls see a build that has started but is held.
      cv_.notify_all();
      // Releases are cumulative: after Release(2), builds 1 and 2 pass and build 3 blocks. The
      // wait gives up the mutex, so the test can go on calling the setters and counters meanwhile.
      cv_.wait(lock, [&] { return !hold_ || released_ >= n; });
      // Read after the wait, so the outcome is decided when the build is released, not when it
      // starts.
      if (fail_) return base::Error("boom");
      Assembled a;
      a.graph = std::make_shared<Graph>();
      a.graph->addSymbol({mode + std::to_string(n), "func", "a.go", 1, 1, "", "", "go", true});
      a.degraded = degraded_;
      return a;
    }
  }
  // Affects builds that start from now on and is never switched back; only Release lets them
  // through. No notify is needed, since setting the flag cannot free a waiter.
  void Hold() {
    std::lock_guard l(mu_);
    hold_ = true;
  }
  // Sets the highest build number allowed to finish; it does not add to the previous value.
  void Release(int n) {
    std::lock_guard l(mu_);
    released_ = n;
    cv_.notify_all();
  }
  // Returns once build n has started, finished or not. The assertion leaves only this helper, so
  // after a timeout the calling test records a failure and runs on.
  void WaitCalls(int n) {
    std::unique_lock l(mu_);
    ASSERT_TRUE(cv_.wait_for(l, 10s, [&] { return calls_ >= n; }));
  }
  int Calls() {
    std::lock_guard l(mu_);
    return calls_;
  }
  void Fail(bool f) {
    std::lock_guard l(mu_);
    fail_ = f;
  }
  void Degraded(bool d) {
    std::lock_guard l(mu_);
    degraded_ = d;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int calls_ = 0, released_ = 0;
  bool hold_ = false, fail_ = false, degraded_ = false;
  std::vector<std::string> modes_;
};

// GetGraph builds when there is no graph yet, so this call can itself start build 1. A failed
// build and an empty graph both give "".
std::string firstName(Index& idx) {
  auto g = idx.GetGraph();
  if (!g.ok() || (*g)->Symbols().empty()) return "";
  return (*g)->Symbols()[0].Name;
}

// Polls for up to about 5 seconds (500 × 10 ms). It only reads the status and so never triggers a
// build the way firstName can.
bool waitStatus(Index& idx, Status s) {
  for (int i = 0; i < 500 && idx.status() != s; ++i) std::this_thread::sleep_for(10ms);
  return idx.status() == s;
}

// The workspace lies inside the fake home: a root equal to home would be refused. home_ is
// declared before root_ because root_ is initialized from it.
class IndexTest : public ::testing::Test {
 protected:
  IndexTest() : home_(tempDir("home")), root_(home_ / "ws") { fs::create_directories(root_); }
  ~IndexTest() override {
    // Frees any build still held, so that no index thread stays blocked after the test.
    builds_->Release(1000);
    fs::remove_all(home_);
  }
  // delay is the time between a change and the rebuild it causes.
  std::shared_ptr<Index> make(std::chrono::milliseconds delay = 50ms) {
    return Index::NewIndex(root_.string(), {FakeBuilds::fn(builds_), delay, home_.string()});
  }
  fs::path home_, root_;
  // Shared with the index's threads, which may outlive the test.
  std::shared_ptr<FakeBuilds> builds_ = std::make_shared<FakeBuilds>();
};

TEST_F(IndexTest, AProjectLoadsAtStartAndIsThenReady) {
  fs::create_directories(root_ / ".git");
  // Holding the build makes kLoading observable; otherwise the build could finish before the
  // status is read.
  builds_->Hold();
  auto idx = make();
  EXPECT_EQ(idx->status(), Status::kIdle);
  idx->Prewarm();
  EXPECT_EQ(idx->status(), Status::kLoading);
  builds_->Release(1);
  EXPECT_TRUE(waitStatus(*idx, Status::kReady));
  EXPECT_EQ(firstName(*idx), "quick1");
  EXPECT_EQ(builds_->Calls(), 1);
}

// Prewarm leaves an unmarked root alone, and the query then builds within its own call, so the
// status is ready as soon as firstName returns. A degraded result shows in the status after
// Reindex.
TEST_F(IndexTest, WithoutAMarkerTheFirstQueryBuilds) {
  auto idx = make();
  idx->Prewarm();
  EXPECT_EQ(idx->status(), Status::kIdle);
  EXPECT_EQ(builds_->Calls(), 0);
  EXPECT_EQ(firstName(*idx), "quick1");
  EXPECT_EQ(idx->status(), Status::kReady);
  builds_->Degraded(true);
  ASSERT_TRUE(idx->Reindex().ok());
  EXPECT_EQ(idx->status(), Status::kDegraded);
}

// With no earlier graph a failure goes back to idle, so the next query tries again; it gets
// "quick2" because the failed attempt was number 1. With a graph in place, a failed Reindex
// reports its error but leaves status and graph as they were.
TEST_F(IndexTest, FailedBuildsLeaveTheRightState) {
  auto idx = make();
  builds_->Fail(true);
  auto g = idx->GetGraph();
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error().Message(), "boom");
  EXPECT_EQ(idx->status(), Status::kIdle);
  builds_->Fail(false);
  EXPECT_EQ(firstName(*idx), "quick2");
  builds_->Fail(true);
  EXPECT_FALSE(idx->Reindex().ok());
  EXPECT_EQ(idx->status(), Status::kReady);
  EXPECT_EQ(firstName(*idx), "quick2");  // the old graph stays
}

// For a refused root a query succeeds with an empty graph, while Reindex fails with the reason.
// Invalidate must not move the index out of the disabled state, or a later query could start
// scanning the home directory.
TEST_F(IndexTest, ARefusedRootNeverBuilds) {
  auto idx = Index::NewIndex(home_.string(), {FakeBuilds::fn(builds_), 50ms, home_.string()});
  idx->Prewarm();
  EXPECT_EQ(idx->status(), Status::kDisabled);
  EXPECT_TRUE(idx->Disabled());
  auto g = idx->GetGraph();
  ASSERT_TRUE(g.ok());
  EXPECT_TRUE((*g)->Symbols().empty());
  auto n = idx->Reindex();
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().Message(), "代码图谱已禁用:工作目录是用户主目录(范围过大)");
  idx->Invalidate();
  EXPECT_EQ(idx->status(), Status::kDisabled);
  EXPECT_EQ(builds_->Calls(), 0);
}

// A write must not wait for a build that can take 90 seconds, and the graph
// that build yields predates the write, so it must not be kept.
TEST_F(IndexTest, InvalidateDuringABuildReturnsAtOnceAndDropsTheOlderGraph) {
  auto idx = make();
  ASSERT_EQ(firstName(*idx), "quick1");
  builds_->Hold();
  // Build 1 has already run, so this limit leaves the next build, number 2, blocked.
  builds_->Release(1);
  auto reindex = std::async(std::launch::async, [&] { return idx->Reindex(); });
  // The change has to arrive while build 2 is running, so wait until it has started.
  builds_->WaitCalls(2);
  auto invalidate = std::async(std::launch::async, [&] { idx->Invalidate(); });
  ASSERT_EQ(invalidate.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(idx->status(), Status::kStale);
  builds_->Release(2);
  // Reindex still succeeds although its graph is dropped; the status stays stale until build 3,
  // which started after the change, is installed.
  ASSERT_TRUE(reindex.get().ok());
  builds_->WaitCalls(3);
  EXPECT_EQ(idx->status(), Status::kStale);
  builds_->Release(3);
  ASSERT_TRUE(waitStatus(*idx, Status::kReady));
  EXPECT_EQ(firstName(*idx), "quick3");
}

// With a 300 ms delay, changes at 0 and 150 ms would rebuild at 300 and 450 ms. The check at about
// 350 ms still sees one build, so the second change restarted the wait.
TEST_F(IndexTest, ABurstOfChangesLeadsToOneRebuildAfterTheLast) {
  auto idx = make(300ms);
  ASSERT_EQ(firstName(*idx), "quick1");
  idx->Invalidate();
  std::this_thread::sleep_for(150ms);
  idx->Invalidate();
  std::this_thread::sleep_for(200ms);  // past the first change's delay, not the second's
  EXPECT_EQ(builds_->Calls(), 1);
  EXPECT_EQ(idx->status(), Status::kStale);
  ASSERT_TRUE(waitStatus(*idx, Status::kReady));
  EXPECT_EQ(builds_->Calls(), 2);
}

TEST_F(IndexTest, InvalidateWhileIdleOnlyDropsTheGraph) {
  auto idx = make();
  idx->Invalidate();
  // Three times the 50 ms delay, long enough for a scheduled rebuild to have shown up.
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(idx->status(), Status::kIdle);
  EXPECT_EQ(builds_->Calls(), 0);
}

TEST_F(IndexTest, APreciseBuildOlderThanAChangeIsNotInstalled) {
  // The Go file is what makes a precise build follow the quick one here.
  std::ofstream(root_ / "a.go") << "package a\n";
  auto idx = make();
  builds_->Hold();
  builds_->Release(1);
  ASSERT_EQ(firstName(*idx), "quick1");  // starts the precise build 2, held
  builds_->WaitCalls(2);
  idx->Invalidate();
  // Build 2 now finishes with a graph older than the change. If it were installed, the queries
  // below could return "precise2".
  builds_->Release(2);
  builds_->WaitCalls(3);  // the rebuild after the change
  builds_->Release(3);
  ASSERT_TRUE(waitStatus(*idx, Status::kReady));
  // The rebuild starts precise build 4, held; meanwhile the quick graph serves.
  EXPECT_EQ(firstName(*idx), "quick3");
  builds_->Release(4);
  // The status is already ready with the quick graph, so waitStatus cannot detect the swap; the
  // symbol name can.
  for (int i = 0; i < 300 && firstName(*idx) != "precise4"; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(firstName(*idx), "precise4");
  // An unchanged Go corpus does not start another precise build.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(builds_->Calls(), 4);
}

}  // namespace
}  // namespace mivra::codegraph
