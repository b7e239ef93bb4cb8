// The plan scheduler.

#include "agent/scheduler.h"

#include <mutex>
#include <thread>

#include "agent/plan_args.h"
#include "base/chan.h"

namespace mivra::agent {
namespace {

bool finished(const PlanStatus& s) { return s == kStatusDone || s == kStatusFailed || s == kStatusBlocked; }

// One run of runDAG. The nodes' Status and Summary are guarded by mu_;
// everything else belongs to the scheduler's thread, except what a node
// thread was given when it started.
class dagRun {
 public:
  dagRun(const base::Context& ctx, std::vector<schedulerNode> nodes, const executeFunc& runner,
         std::shared_ptr<TurnChan> ch)
      : ctx_(ctx), nodes_(std::move(nodes)), runner_(runner), ch_(std::move(ch)), finishes_(nodes_.size()) {
    for (size_t i = 0; i < nodes_.size(); ++i) {
      byID_[nodes_[i].ID] = i;  // an id used twice: the later node wins
      nodes_[i].Status = kStatusPending;
    }
  }

  // Joins every node thread, whichever way run() ended.
  ~dagRun() { joinAll(); }

  std::vector<schedulerNode> run() {
    while (!ctx_.Done()) {
      scanResult scan = this->scan();
      for (size_t i : scan.blocked) send(TaskStatusMsg{nodes_[i].ID, kStatusBlocked, std::string(kBlockedUpstream)});
      for (auto& [i, upstream] : scan.ready) {
        send(TaskStatusMsg{nodes_[i].ID, kStatusRunning, ""});
        start(i, std::move(upstream));
      }
      if (scan.anyRunning || !scan.ready.empty()) {
        (void)finishes_.Recv(ctx_);  // a cancellation is seen at the top
        continue;
      }
      if (scan.anyWaiting) blockWaiting();
      joinAll();
      return takeNodes();
    }
    {
      std::lock_guard lock(mu_);
      for (schedulerNode& n : nodes_) {
        if (n.Status == kStatusPending) setLocked(n, kStatusBlocked, std::string(kBlockedCanceled));
      }
    }
    joinAll();
    return takeNodes();
  }

 private:
  struct scanResult {
    std::vector<size_t> blocked;
    std::vector<std::pair<size_t, UpstreamTable>> ready;
    bool anyRunning = false;
    bool anyWaiting = false;
  };

  enum class depState { kReady, kWait, kBlocked };

  // Called under mu_.
  depState depsOf(const schedulerNode& n) const {
    depState state = depState::kReady;
    for (const std::string& dep : n.DependsOn) {
      auto it = byID_.find(dep);
      if (it == byID_.end()) return depState::kBlocked;
      const PlanStatus& s = nodes_[it->second].Status;
      if (s == kStatusFailed || s == kStatusBlocked) return depState::kBlocked;
      if (s != kStatusDone) state = depState::kWait;
    }
    return state;
  }

  scanResult scan() {
    scanResult r;
    std::lock_guard lock(mu_);
    for (size_t i = 0; i < nodes_.size(); ++i) {
      schedulerNode& n = nodes_[i];
      if (finished(n.Status)) continue;
      if (n.Status == kStatusRunning) {
        r.anyRunning = true;
        continue;
      }
      switch (depsOf(n)) {
        case depState::kBlocked:
          setLocked(n, kStatusBlocked, std::string(kBlockedUpstream));
          r.blocked.push_back(i);
          break;
        case depState::kWait:
          r.anyWaiting = true;
          break;
        case depState::kReady: {
          n.Status = kStatusRunning;
          UpstreamTable upstream;
          for (const std::string& dep : n.DependsOn) upstream[dep] = nodes_[byID_.at(dep)].Summary;
          r.ready.emplace_back(i, std::move(upstream));
          break;
        }
      }
    }
    return r;
  }

  // Nothing runs and nothing can start: whoever still waits never will.
  void blockWaiting() {
    std::vector<size_t> blocked;
    {
      std::lock_guard lock(mu_);
      for (size_t i = 0; i < nodes_.size(); ++i) {
        if (nodes_[i].Status != kStatusPending) continue;
        setLocked(nodes_[i], kStatusBlocked, std::string(kBlockedCycle));
        blocked.push_back(i);
      }
    }
    for (size_t i : blocked) send(TaskStatusMsg{nodes_[i].ID, kStatusBlocked, std::string(kBlockedCycle)});
  }

  // The thread gets its own copy of the node's fixed fields; only the
  // outcome goes back, under mu_.
  void start(size_t i, UpstreamTable upstream) {
    schedulerNode node = nodes_[i];
    threads_.emplace_back([this, i, node = std::move(node), upstream = std::move(upstream)] {
      base::Result<std::string> out = runner_(node, upstream);
      PlanStatus status = out.ok() ? kStatusDone : kStatusFailed;
      std::string summary = out.ok() ? *out : "失败: " + out.error().Message();
      // The final status goes out before the scheduler can see it: a scan
      // woken by another node must not start a dependant while this report
      // still waits for room on the channel.
      send(TaskStatusMsg{node.ID, status, summary});
      {
        std::lock_guard lock(mu_);
        setLocked(nodes_[i], std::move(status), std::move(summary));
      }
      finishes_.TrySend(i);  // one slot per node: never waits
    });
  }

  static void setLocked(schedulerNode& n, PlanStatus status, std::string summary) {
    n.Status = std::move(status);
    n.Summary = std::move(summary);
  }

  void send(StreamMsg msg) {
    if (ch_) (void)ch_->Send(ctx_, std::move(msg));
  }

  void joinAll() {
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

  std::vector<schedulerNode> takeNodes() {
    std::lock_guard lock(mu_);
    return nodes_;
  }

  base::Context ctx_;
  std::vector<schedulerNode> nodes_;
  std::map<std::string, size_t> byID_;
  const executeFunc& runner_;
  std::shared_ptr<TurnChan> ch_;
  std::mutex mu_;
  base::Chan<size_t> finishes_;
  std::vector<std::thread> threads_;
};

const char* markOf(const PlanStatus& s) {
  if (s == kStatusDone) return "✓";
  if (s == kStatusFailed) return "✗";
  if (s == kStatusBlocked) return "⏸";
  return "?";
}

}  // namespace

std::vector<schedulerNode> runDAG(const base::Context& ctx, std::vector<schedulerNode> nodes, const executeFunc& runner,
                                  const std::shared_ptr<TurnChan>& ch) {
  if (nodes.empty()) return nodes;
  dagRun run(ctx, std::move(nodes), runner, ch);
  return run.run();
}

tools::ToolResult planReport(const std::vector<schedulerNode>& nodes) {
  std::string text = "已执行完毕,共 " + std::to_string(nodes.size()) + " 个节点。\n";
  size_t done = 0;
  for (const schedulerNode& n : nodes) {
    if (n.Status == kStatusDone) ++done;
    text += std::string("  ") + markOf(n.Status) + " [" + n.ID + "] " + n.Title + " — " + n.Summary + "\n";
  }
  text += "\n" + std::to_string(done) + "/" + std::to_string(nodes.size()) + " 成功。请基于以上结果给用户写一段简洁的最终总结。";
  return {std::move(text), done > 0};
}

tools::ToolResult executeCreatePlan(const base::Context& ctx, std::string_view args, const executeFunc& runner,
                                    const std::shared_ptr<TurnChan>& ch) {
  base::Result<std::vector<PlanItem>> items = parseCreatePlanArgs(args);
  if (!items.ok()) return {items.error().Message(), false};
  if (ch) (void)ch->Send(ctx, PlanCreatedMsg{*items, "createplan", {}});
  std::vector<schedulerNode> nodes;
  nodes.reserve(items->size());
  for (const PlanItem& item : *items) nodes.push_back({item.ID, item.Title, item.Model, item.DependsOn, "", ""});
  return planReport(runDAG(ctx, std::move(nodes), runner, ch));
}

}  // namespace mivra::agent
