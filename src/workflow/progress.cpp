/*
 * Keeps the live plan of a workflow run and renders it as messages and as text. Declared steps are
 * seeded as pending items; start() claims a matching seed or appends a new item, and finish()
 * closes it by the id start() returned. Each of these updates the item and its phase's counters
 * together under the mutex, then push() takes a snapshot and deliver() sends it. The pure
 * functions at the end turn items or phase counters into titles, statuses and Markdown lines.
 */
#include "workflow/progress.h"

#include "agent/fmt_dur.h"
#include "base/text.h"

namespace mivra::workflow {
namespace {

constexpr size_t kAggregateAbove = 16;

// The NUL between the parts keeps pairs such as ("a", "bc") and ("ab", "c") from sharing a key.
std::string seedKeyOf(const std::string& phase, const std::string& title) {
  return phase + std::string(1, '\0') + title;
}

// Applied to seeds only: start() looks a phase up exactly as passed, so a step declared without a
// phase is met by a call that passes "agent".
std::string seedPhase(const std::string& phase) {
  return base::TrimSpace(phase).empty() ? kDefaultPhase : phase;
}

}  // namespace

wfProgress::wfProgress(Emitter emit, Clock now) : emitMsg_(std::move(emit)), now_(std::move(now)) {
  if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
}

// The reference points into a vector that grows, so it must be used before another phase can be
// added.
wfPhaseAgg& wfProgress::getPhase(const std::string& name) {
  auto it = phaseByName_.find(name);
  if (it != phaseByName_.end()) return phaseOrder_[it->second];
  phaseByName_[name] = phaseOrder_.size();
  phaseOrder_.push_back(wfPhaseAgg{.name = name});
  return phaseOrder_.back();
}

// Items are never removed or reordered, so the index stored here stays valid for the whole run.
std::string wfProgress::append(agent::PlanItem item) {
  item.ID = "wf-" + std::to_string(idSeq_++);
  idIndex_[item.ID] = plan_.size();
  plan_.push_back(std::move(item));
  // The 16th item still leaves the plan itemised; the 17th switches it to phases.
  if (plan_.size() > kAggregateAbove) aggregate_ = true;
  return plan_.back().ID;
}

void wfProgress::seedSkeleton(const std::vector<std::string>& phases, const std::vector<ExpectedStep>& steps) {
  std::unique_lock lock(mu_);
  declared_ = phases;
  for (const ExpectedStep& step : steps) {
    const std::string phase = seedPhase(step.Phase);
    // A label declared twice in one phase yields one item; a second call with that title gets its
    // own in start().
    if (step.Label.empty() || seedKey_.contains(seedKeyOf(phase, step.Label))) continue;
    agent::PlanItem item;
    item.Title = step.Label;
    item.Model = step.Model;
    item.Status = agent::kStatusPending;
    item.Phase = phase;
    seedKey_[seedKeyOf(phase, step.Label)] = append(std::move(item));
    getPhase(phase).total++;
  }
  if (declared_.empty() && plan_.empty()) return;
  push();
  deliver(lock);
}

std::string wfProgress::start(const std::string& phase, const std::string& title, const std::string& tag) {
  std::unique_lock lock(mu_);
  const auto now = now_();
  if (auto seeded = seedKey_.find(seedKeyOf(phase, title)); seeded != seedKey_.end()) {
    const std::string id = seeded->second;
    // A seed is claimed once. With one seeded step and two calls of the same title, the first call
    // reuses the item and the second appends another, taking the phase's total from 1 to 2.
    seedKey_.erase(seeded);
    auto at = idIndex_.find(id);
    if (at != idIndex_.end() && plan_[at->second].Status == agent::kStatusPending) {
      agent::PlanItem& item = plan_[at->second];
      item.Status = agent::kStatusRunning;
      item.StartedAt = now;
      // An empty tag keeps the model the step was declared with.
      if (!tag.empty()) item.Model = tag;
      getPhase(item.Phase).running++;
      push();
      deliver(lock);
      return id;
    }
  }
  agent::PlanItem item;
  item.Title = title;
  item.Model = tag;
  item.Phase = phase;
  item.Status = agent::kStatusRunning;
  item.StartedAt = now;
  const std::string id = append(std::move(item));
  wfPhaseAgg& agg = getPhase(phase);
  agg.total++;
  agg.running++;
  push();
  deliver(lock);
  return id;
}

// Call once per start(): every call with a known id lowers the phase's running count. An unknown
// id changes no item or counter, but the plan is still sent.
void wfProgress::finish(const std::string& id, bool failed, const std::string& summary) {
  std::unique_lock lock(mu_);
  auto at = idIndex_.find(id);
  if (at != idIndex_.end()) {
    agent::PlanItem& item = plan_[at->second];
    item.Status = failed ? agent::kStatusFailed : agent::kStatusDone;
    if (failed) item.Summary = summary;
    if (item.StartedAt != std::chrono::system_clock::time_point{}) {
      item.Elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now_() - item.StartedAt);
    }
    wfPhaseAgg& agg = getPhase(item.Phase);
    agg.running--;
    (failed ? agg.failed : agg.done)++;
  }
  push();
  deliver(lock);
}

// Replaces a snapshot still waiting to be sent, which loses nothing because each one holds the
// whole plan.
void wfProgress::push() {
  unsent_ = agent::PlanCreatedMsg{buildProgressItems(aggregate_, plan_, phaseOrder_), "createplan", declared_};
}

void wfProgress::deliver(std::unique_lock<std::mutex>& lock) {
  // Someone else is sending: it takes this snapshot after its own, so the
  // order holds and this caller goes back to its work at once.
  if (sending_) return;
  sending_ = true;
  // unsent_ is emptied before unlocking, so a push() during the send leaves a fresh snapshot for
  // the next round. The last check and the clearing of sending_ happen under one hold of the lock,
  // so no snapshot is left behind.
  while (unsent_) {
    agent::PlanCreatedMsg msg = std::move(*unsent_);
    unsent_.reset();
    lock.unlock();
    emitMsg_(std::move(msg));
    lock.lock();
  }
  sending_ = false;
}

void wfProgress::addJournal(std::shared_ptr<workflowJournal> journal) {
  std::lock_guard lock(mu_);
  journals_.push_back(std::move(journal));
}

void wfProgress::discardAll() {
  std::lock_guard lock(mu_);
  for (const auto& j : journals_) j->Discard();
}

std::string wfProgress::nextChildSalt() {
  std::lock_guard lock(mu_);
  return "c" + std::to_string(childSeq_++);
}

std::string wfProgress::snapshotText() {
  std::lock_guard lock(mu_);
  if (aggregate_) return phaseOrder_.empty() ? "" : renderPhaseSnapshot(phaseOrder_);
  return plan_.empty() ? "" : renderPlanSnapshot(plan_);
}

// Running work outranks failures, which show only once the phase is complete: of 3 calls, 2 done
// and 1 failed gives failed, while 2 done with none running gives pending.
std::string wfPhaseStatus(const wfPhaseAgg& p) {
  if (p.running > 0) return agent::kStatusRunning;
  if (p.total > 0 && p.done + p.failed >= p.total) return p.failed > 0 ? agent::kStatusFailed : agent::kStatusDone;
  return agent::kStatusPending;
}

// Failed calls count as finished: 2 done and 1 failed of 4 gives "3/4" followed by "✗1".
std::string wfPhaseTitle(const wfPhaseAgg& p) {
  std::string t = p.name + "  " + std::to_string(p.done + p.failed) + "/" + std::to_string(p.total);
  if (p.failed > 0) t += "  ✗" + std::to_string(p.failed);
  return t;
}

std::vector<agent::PlanItem> buildProgressItems(bool aggregate, const std::vector<agent::PlanItem>& plan,
                                                const std::vector<wfPhaseAgg>& phaseOrder) {
  if (!aggregate) return plan;
  std::vector<agent::PlanItem> items;
  for (const wfPhaseAgg& p : phaseOrder) {
    agent::PlanItem item;
    item.ID = "phase-" + p.name;
    item.Title = wfPhaseTitle(p);
    item.Status = wfPhaseStatus(p);
    items.push_back(std::move(item));
  }
  return items;
}

std::string renderPhaseSnapshot(const std::vector<wfPhaseAgg>& phaseOrder) {
  std::string out;
  for (const wfPhaseAgg& p : phaseOrder) {
    // Here one failure marks the phase at once, even while other calls are still running.
    const char* mark = p.failed >= 1 ? "✗" : p.done >= p.total ? "✓" : "•";
    out += std::string("- ") + mark + " " + p.name + "  " + std::to_string(p.done + p.failed) + "/" +
           std::to_string(p.total);
    if (p.failed > 0) out += " (✗" + std::to_string(p.failed) + ")";
    out += "\n";
  }
  return out;
}

std::string renderPlanSnapshot(const std::vector<agent::PlanItem>& items) {
  // The map sorts by name, so this list keeps the phases in the order they first appear. The
  // groups hold pointers into items, which must not change during the call.
  std::vector<std::string> order;
  std::map<std::string, std::vector<const agent::PlanItem*>> groups;
  for (const agent::PlanItem& item : items) {
    auto& g = groups[item.Phase];
    if (g.empty()) order.push_back(item.Phase);
    g.push_back(&item);
  }
  auto mark = [](const std::string& status) {
    if (status == agent::kStatusDone) return "✓";
    if (status == agent::kStatusFailed) return "✗";
    if (status == agent::kStatusBlocked) return "⏸";
    if (status == agent::kStatusRunning) return "⏵";
    return "•";
  };
  std::string out;
  for (const std::string& phase : order) {
    if (!phase.empty()) out += "\n**" + phase + "**\n\n";
    for (const agent::PlanItem* item : groups[phase]) {
      out += std::string("- ") + mark(item->Status) + " " + item->Title;
      if (!item->Model.empty()) out += " · " + item->Model;
      if (std::string d = agent::FmtDur(item->Elapsed); !d.empty()) out += " · " + d;
      out += "\n";
    }
  }
  return out;
}

// The ellipsis comes on top of n: "a\nbcd" with n = 3 becomes "a b…".
std::string snippetText(std::string_view text, size_t n) {
  const std::string flat = base::ReplaceAll(text, "\n", " ");
  std::string_view t = base::TrimSpace(flat);
  if (base::RuneCount(t) <= n) return std::string(t);
  return std::string(base::RunePrefix(t, n)) + "…";
}

}  // namespace mivra::workflow
