/*
 * Computes and draws the state of a plan from its items and its declared phases. Drawing first
 * groups pointers to the items by phase, then settles the phase order, then writes a header and
 * the item lines for each phase. A phase's status and time are derived from its items at each
 * drawing and stored nowhere. The current time is handed down from the caller, so one drawing
 * measures all running work against the same instant.
 */
#include "tui/plan_view.h"

#include <algorithm>
#include <map>
#include <optional>

#include "agent/fmt_dur.h"
#include "base/text.h"
#include "term/ansi.h"
#include "term/style.h"
#include "tui/styles.h"

namespace mivra::tui {
namespace {

using std::chrono::nanoseconds;
using Items = std::vector<const agent::PlanItem*>;

constexpr int kDoneColor = 10;
constexpr int kFailedColor = 9;

// A default time point means the item has not started.
bool hasStart(const agent::PlanItem& it) { return it.StartedAt != Clock::time_point{}; }

// Holds pointers into the plan's item vector, so it is valid only while that vector is neither
// changed nor destroyed. The map sorts its keys by name, which is why the order of appearance is
// kept beside it.
struct Groups {
  std::vector<std::string> order;  // phases in the order of their first item
  std::map<std::string, Items> byPhase;
};

Groups groupByPhase(const std::vector<agent::PlanItem>& items) {
  Groups g;
  for (const auto& it : items) {
    auto [pos, added] = g.byPhase.try_emplace(it.Phase);
    // try_emplace reports an insertion only for the first item of a phase, so each name enters the
    // order once.
    if (added) g.order.push_back(it.Phase);
    pos->second.push_back(&it);
  }
  return g;
}

// Declared phases come first in their declared order, then named phases that occur only on items.
// With A and B declared and items in C and B, the result is A, B, C. Without declared phases the
// order of the items stands, including the unnamed group.
std::vector<std::string> drawOrder(const planState& plan, const Groups& g) {
  if (plan.phases.empty()) return g.order;
  std::vector<std::string> order;
  for (const auto& p : plan.phases) {
    if (!p.empty()) order.push_back(p);
  }
  for (const auto& p : g.order) {
    if (!p.empty() && std::find(plan.phases.begin(), plan.phases.end(), p) == plan.phases.end()) order.push_back(p);
  }
  return order;
}

std::string phaseHeader(const std::string& phase, const Items& items, Clock::time_point now) {
  // The name is stripped before styling; stripping the finished line would remove the colours too.
  std::string line = "  " + planStatusBox(phaseStatusFromItems(items)) + " " +
                     term::Style().Foreground(colors().colorAccent).Bold().Render(term::Strip(phase));
  std::string tag = durTag(phaseElapsed(items, now));
  if (!tag.empty()) line += " " + tag;
  return line + "\n";
}

std::string itemLine(const agent::PlanItem& it, bool underPhase, Clock::time_point now) {
  std::string line = underPhase ? "    " : "  ";
  line += planStatusBox(it.Status) + " " + term::Strip(it.Title);
  std::string model = planModelTag(it.Model);
  if (!model.empty()) line += " " + model;
  std::string dur = planDurTag(it, now);
  if (!dur.empty()) line += " " + dur;
  // Dependencies explain why an item is still waiting, so they disappear once its status is no
  // longer pending.
  if (!it.DependsOn.empty() && it.Status == agent::kStatusPending) {
    line += colored(colors().colorMuted, "  (deps: " + term::Strip(base::Join(it.DependsOn, ",")) + ")");
  }
  return line + "\n";
}

}  // namespace

// Only status and summary change here. The start and elapsed times stay as the item holds them, so
// the durations drawn don't depend on when this is called.
void planState::apply(std::string_view id, std::string_view status, std::string_view summary) {
  for (auto& it : items) {
    if (it.ID != id) continue;
    it.Status = std::string(status);
    if (!summary.empty()) it.Summary = std::string(summary);
    return;
  }
}

bool planState::allFinished() const {
  // A declared phase without items means that work is still to be planned. With A and B declared
  // and all items done but all in A, the plan is not finished.
  for (const auto& p : phases) {
    bool named = std::any_of(items.begin(), items.end(), [&](const agent::PlanItem& it) { return it.Phase == p; });
    if (!named) return false;
  }
  // all_of is true for an empty range, so without this check an empty plan would count as
  // finished.
  if (items.empty()) return false;
  return std::all_of(items.begin(), items.end(), [](const agent::PlanItem& it) {
    return it.Status == agent::kStatusDone || it.Status == agent::kStatusFailed || it.Status == agent::kStatusBlocked;
  });
}

bool planAllFinished(const planState* plan) { return plan != nullptr && plan->allFinished(); }

std::string planStatusBox(std::string_view status) {
  const ColorRoles& c = colors();
  if (status == agent::kStatusDone) return colored(kDoneColor, "[✓]");
  if (status == agent::kStatusFailed) return colored(kFailedColor, "[✗]");
  if (status == agent::kStatusBlocked) return colored(c.colorMuted, "[⏸]");
  if (status == agent::kStatusPending) return colored(c.colorMuted, "[ ]");
  if (status == agent::kStatusRunning) return colored(c.colorAccent, "[⏵]");
  // An unknown status gets the pending box without colour.
  return "[ ]";
}

// Case and surrounding spaces are ignored, so " Pro " gives "[pro]". Any other model name gives no
// tag.
std::string planModelTag(std::string_view model) {
  std::string m = base::ToLower(base::TrimSpace(model));
  if (m == "pro") return colored(colorHeading, "[pro]");
  if (m == "flash") return colored(colors().colorMuted, "[flash]");
  return "";
}

// A recorded duration wins even while the item is running. The start is checked before subtracting
// because a default start would give the time since the clock's epoch.
nanoseconds itemElapsed(const agent::PlanItem& item, Clock::time_point now) {
  if (item.Elapsed > nanoseconds::zero()) return item.Elapsed;
  if (item.Status == agent::kStatusRunning && hasStart(item)) return now - item.StartedAt;
  return nanoseconds::zero();
}

// The span from the earliest start to the latest end, not the sum of the items, so parallel work
// is counted once. Items started at 0 s for 10 s and at 5 s for 20 s give 25 s, not 30 s. While
// any started item runs, the span reaches to now instead.
nanoseconds phaseElapsed(const Items& items, Clock::time_point now) {
  std::optional<Clock::time_point> earliest, latestEnd;
  bool running = false;
  for (const auto* it : items) {
    if (!hasStart(*it)) continue;
    if (!earliest || it->StartedAt < *earliest) earliest = it->StartedAt;
    if (it->Status == agent::kStatusRunning) running = true;
    if (it->Elapsed > nanoseconds::zero()) {
      // The clock's tick may be coarser than a nanosecond, and the sum would then not convert to
      // its time point without the cast.
      Clock::time_point end = it->StartedAt + std::chrono::duration_cast<Clock::duration>(it->Elapsed);
      if (!latestEnd || end > *latestEnd) latestEnd = end;
    }
  }
  if (!earliest) return nanoseconds::zero();
  if (running) return now - *earliest;
  if (latestEnd) return *latestEnd - *earliest;
  // Items have started, but none is running or has a recorded duration, so there is no end to
  // measure to.
  return nanoseconds::zero();
}

// The first match wins: running hides a failure, and a failure hides finished items. One running
// and one failed item give running. No items give pending.
std::string phaseStatusFromItems(const Items& items) {
  auto any = [&](const char* s) { return std::any_of(items.begin(), items.end(), [&](auto* it) { return it->Status == s; }); };
  if (any(agent::kStatusRunning)) return agent::kStatusRunning;
  if (any(agent::kStatusFailed)) return agent::kStatusFailed;
  if (any(agent::kStatusDone)) return agent::kStatusDone;
  return agent::kStatusPending;
}

std::string durTag(nanoseconds d) {
  std::string text = agent::FmtDur(d);
  return text.empty() ? "" : colored(colors().colorMuted, text);
}

std::string planDurTag(const agent::PlanItem& item, Clock::time_point now) { return durTag(itemElapsed(item, now)); }

std::string renderPlanForChat(const planState* plan, Clock::time_point now) {
  if (plan == nullptr || (plan->items.empty() && plan->phases.empty())) return "";
  const Groups g = groupByPhase(plan->items);
  // Lets the reference below bind to an empty list without copying the found one. It is static and
  // const, so drawings share it.
  static const Items kNone;
  std::string out;
  for (const std::string& phase : drawOrder(*plan, g)) {
    auto found = g.byPhase.find(phase);
    // A declared phase that no item names yet is missing from the map; it is drawn as a header
    // alone, with a pending box.
    const Items& items = found == g.byPhase.end() ? kNone : found->second;
    if (!phase.empty()) out += phaseHeader(phase, items, now);
    for (const auto* it : items) out += itemLine(*it, !phase.empty(), now);
  }
  return out;
}

std::vector<std::string> renderPlanSummary(const planState* plan) {
  if (plan == nullptr) return {"0/0"};
  // Only done items count on the left, while failed and blocked ones still count in the total: two
  // done and one failed of four give "2/4".
  auto done = std::count_if(plan->items.begin(), plan->items.end(),
                            [](const agent::PlanItem& it) { return it.Status == agent::kStatusDone; });
  return {std::to_string(done) + "/" + std::to_string(plan->items.size())};
}

}  // namespace mivra::tui
