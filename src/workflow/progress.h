#pragma once
// The progress record of one top-level workflow run (nested runs share
// their parent's): one plan item per agent call, pre-seeded from the steps
// the script declares, re-sent as a whole "createplan" plan message on every
// change. Above 16 items the messages switch, for good, to one item per
// phase. It also keeps every resume journal the run opened.
//
// Threads: every method may be called from the script thread and from batch
// workers at once; one mutex guards the record. A plan message is sent
// outside it (the turn channel may be full) by one sender at a time, which
// also sends the snapshots made while it was sending: messages leave in the
// order of the changes, and a snapshot overtaken by a newer one before it
// left is dropped (each message is the whole plan).

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/plan.h"
#include "agent/turn_messages.h"
#include "workflow/journal.h"
#include "workflow/store.h"

namespace mivra::workflow {

struct wfPhaseAgg {
  std::string name;
  int total = 0;
  int running = 0;
  int done = 0;
  int failed = 0;
};

using Emitter = std::function<void(agent::StreamMsg)>;
using Clock = std::function<std::chrono::system_clock::time_point()>;

class wfProgress {
 public:
  explicit wfProgress(Emitter emit, Clock now = nullptr);

  void seedSkeleton(const std::vector<std::string>& phases, const std::vector<ExpectedStep>& steps);
  // The id of the item now running for (phase, title).
  std::string start(const std::string& phase, const std::string& title, const std::string& tag);
  void finish(const std::string& id, bool failed, const std::string& summary);
  void addJournal(std::shared_ptr<workflowJournal> journal);
  // Removes every journal file of the run.
  void discardAll();
  // "c0", "c1", ... in call order across the whole run.
  std::string nextChildSalt();
  // The step summary written at the end of a run; "" when there is nothing.
  std::string snapshotText();

 private:
  wfPhaseAgg& getPhase(const std::string& name);  // with mu_ held
  std::string append(agent::PlanItem item);        // with mu_ held
  void push();                                     // with mu_ held: snapshot into unsent_
  // With mu_ held through lock: sends unsent_ unless another caller is
  // sending, releasing the lock around each send.
  void deliver(std::unique_lock<std::mutex>& lock);

  std::mutex mu_;
  Emitter emitMsg_;
  Clock now_;
  std::optional<agent::PlanCreatedMsg> unsent_;
  bool sending_ = false;
  std::vector<agent::PlanItem> plan_;
  std::map<std::string, size_t> idIndex_;
  int idSeq_ = 0;
  bool aggregate_ = false;
  std::vector<wfPhaseAgg> phaseOrder_;
  std::map<std::string, size_t> phaseByName_;
  std::vector<std::shared_ptr<workflowJournal>> journals_;
  int childSeq_ = 0;
  std::vector<std::string> declared_;
  std::map<std::string, std::string> seedKey_;
};

// Pure renderers of the record.
std::string wfPhaseStatus(const wfPhaseAgg& p);
std::string wfPhaseTitle(const wfPhaseAgg& p);
std::vector<agent::PlanItem> buildProgressItems(bool aggregate, const std::vector<agent::PlanItem>& plan,
                                                const std::vector<wfPhaseAgg>& phaseOrder);
std::string renderPhaseSnapshot(const std::vector<wfPhaseAgg>& phaseOrder);
std::string renderPlanSnapshot(const std::vector<agent::PlanItem>& items);

// Line feeds as blanks, trimmed, cut to n code points with "…" when longer.
std::string snippetText(std::string_view text, size_t n);

// The phase an unphased step runs under.
inline constexpr const char* kDefaultPhase = "agent";

}  // namespace mivra::workflow
