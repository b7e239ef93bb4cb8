#pragma once
// The code graph of the workspace the program runs in: whether indexing is
// allowed there, when the graph is built and rebuilt, and the status the
// interface shows. One Index per process; every member is safe from any
// thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/timer.h"
#include "codegraph/graph.h"
#include "codegraph/walk.h"

namespace mivra::codegraph {

enum class Status : int32_t { kIdle = 0, kLoading = 1, kReady = 2, kStale = 3, kDisabled = 4, kDegraded = 5 };

// "idle", "loading", "ready", "stale", "disabled", "degraded"; "idle" for
// any other value.
std::string Token(Status s);

struct RootClass {
  bool forbidden = false;
  bool project = false;
  std::string reason;
};
// home is the user's home directory, or "" when unknown.
RootClass classifyRoot(const std::string& root, const std::string& home);
// Whether target lies strictly inside dir.
bool isAncestor(const std::string& dir, const std::string& target);

// Builds the graph of root in mode "quick" or "precise".
using BuildFn = std::function<base::Result<Assembled>(const std::string& root, const std::string& mode)>;

struct IndexOptions {
  BuildFn build;  // empty: a child run of the program
  std::chrono::milliseconds rebuild_delay{600};
  std::optional<std::string> home;  // unset: the user's home directory
};

class Index : public std::enable_shared_from_this<Index> {
 public:
  static std::shared_ptr<Index> NewIndex(const std::string& root, IndexOptions opts = {});
  ~Index();

  // Starts the background build of a project; called right after NewIndex.
  void Prewarm();
  // The graph, built first when there is none. A refused root gives an
  // empty graph.
  base::Result<std::shared_ptr<const Graph>> GetGraph();
  // A forced quick rebuild; the number of symbols.
  base::Result<int64_t> Reindex();
  // A file changed. Never waits for a running build: the graph is dropped,
  // and a build that started before this call is not installed.
  void Invalidate();

  Status status() const { return static_cast<Status>(st_.load()); }
  bool Disabled() const { return forbidden_; }
  const std::string& Reason() const { return reason_; }

 private:
  Index(std::string root, IndexOptions opts);
  using GraphPtr = std::shared_ptr<const Graph>;

  base::Result<Assembled> buildQuick();
  // Stores a built graph unless a change came after gen; true when stored.
  bool install(const Assembled& a, uint64_t gen, bool precise, const std::string& sig = "");
  void setStatusBuilt(bool degraded) { st_.store(static_cast<int32_t>(degraded ? Status::kDegraded : Status::kReady)); }
  void setStatus(Status s) { st_.store(static_cast<int32_t>(s)); }
  void scheduleRebuild();
  void rebuildNow();
  void maybePrecise();
  GraphPtr current(uint64_t* gen = nullptr) const;

  const std::string root_;
  bool forbidden_ = false;
  bool is_project_ = false;
  std::string reason_;
  IndexOptions opts_;
  std::atomic<int32_t> st_{0};

  // Held for the whole of every quick build, so one runs at a time and a
  // query that arrives meanwhile waits for its graph.
  std::mutex build_mu_;
  // Guards the fields below; held only for short updates, never across a
  // build, so Invalidate returns at once.
  mutable std::mutex mu_;
  GraphPtr g_;
  bool g_precise_ = false;
  std::string go_sig_;
  bool precise_running_ = false;
  uint64_t generation_ = 0;  // bumped by every Invalidate

  std::mutex rebuild_mu_;
  std::optional<base::Timer> rebuild_timer_;  // guarded by rebuild_mu_
};

}  // namespace mivra::codegraph
