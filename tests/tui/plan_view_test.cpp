// The plan drawn below the transcript: status boxes, phases and their order,
// model tags, times from a fixed clock, completion and the summary count.

#include "tui/plan_view.h"

#include <gtest/gtest.h>

#include "agent/fmt_dur.h"
#include "term/ansi.h"

namespace mivra::tui {
namespace {

using namespace std::chrono_literals;
using agent::PlanItem;

// Lies well past the clock's zero, so a start such as kPlanNow - 100s cannot be confused with the
// default time point, which counts as not started.
const Clock::time_point kPlanNow = Clock::time_point{} + 1000h;

PlanItem item(std::string id, std::string status, std::string phase = "") {
  PlanItem it;
  it.ID = id;
  // The title comes from the id, so item("1", ...) is drawn as "T1".
  it.Title = "T" + id;
  it.Status = std::move(status);
  it.Phase = std::move(phase);
  return it;
}

std::string drawn(const planState& p) { return term::Strip(renderPlanForChat(&p, kPlanNow)); }

TEST(FmtDurTest, Cases) {
  // Zero and negative times give no text. Below a second, milliseconds are cut and not rounded, so
  // 999.9 ms reads "999ms". The unit is chosen before rounding, which is why 59.96 s reads "60.0s"
  // and not "1m0s". From a minute on there are no hours: 3h is "180m0s".
  struct Case {
    std::chrono::nanoseconds d;
    const char* want;
  } cases[] = {
      {0ns, ""},          {-1s, ""},           {999900us, "999ms"}, {1500ms, "1.5s"},
      {59960ms, "60.0s"}, {61s, "1m1s"},       {3h, "180m0s"},      {1ms, "1ms"},
  };
  for (const auto& c : cases) EXPECT_EQ(agent::FmtDur(c.d), c.want) << c.d.count();
}

TEST(PlanViewTest, StatusBoxesWithoutPhases) {
  planState p;
  p.items = {item("1", "done"), item("2", "failed"), item("3", "blocked"), item("4", "pending"),
             item("5", "running"), item("6", "weird")};
  EXPECT_EQ(drawn(p), "  [✓] T1\n  [✗] T2\n  [⏸] T3\n  [ ] T4\n  [⏵] T5\n  [ ] T6\n");
  // The colours are gone from the stripped text, so they are looked for in the raw output.
  const std::string raw = renderPlanForChat(&p, kPlanNow);
  EXPECT_NE(raw.find("\x1b[38;5;10m[✓]"), std::string::npos);
  EXPECT_NE(raw.find("\x1b[38;5;9m[✗]"), std::string::npos);
  EXPECT_NE(raw.find("  [ ] T6"), std::string::npos);  // unknown status: uncoloured box
}

TEST(PlanViewTest, DeclaredPhasesFirstThenUndeclaredEmptyPhaseHidden) {
  planState p;
  p.phases = {"A", "B"};
  p.items = {item("1", "done", "C"), item("2", "pending", "A"), item("3", "done", "A"), item("4", "done", "")};
  // B is declared but has no items, and still gets a row with an open box. A is ticked although T2
  // is pending, because one done item outweighs pending ones. C, known only from its item, follows
  // the declared phases.
  EXPECT_EQ(drawn(p), "  [✓] A\n    [ ] T2\n    [✓] T3\n  [ ] B\n  [✓] C\n    [✓] T1\n");
  EXPECT_EQ(renderPlanSummary(&p), std::vector<std::string>{"3/4"});  // the hidden item still counts
}

TEST(PlanViewTest, PhaseStatusAggregate) {
  auto statusOf = [](std::vector<std::string> statuses) {
    std::vector<PlanItem> items;
    for (auto& s : statuses) items.push_back(item("x", s));
    // The pointers are taken only once the vector is full, since an earlier push_back could move
    // the items and leave them dangling.
    std::vector<const PlanItem*> ptrs;
    for (auto& it : items) ptrs.push_back(&it);
    return phaseStatusFromItems(ptrs);
  };
  // Running wins over failed, failed over done, and done over pending. Blocked items do not count
  // on their own, so the phase stays pending, as it does with no items.
  EXPECT_EQ(statusOf({"done", "running", "failed"}), "running");
  EXPECT_EQ(statusOf({"done", "failed"}), "failed");
  EXPECT_EQ(statusOf({"pending", "done"}), "done");
  EXPECT_EQ(statusOf({"blocked"}), "pending");
  EXPECT_EQ(statusOf({}), "pending");
}

TEST(PlanViewTest, ModelTagsDependenciesAndTimes) {
  planState p;
  PlanItem pro = item("a", "pending");
  // The tag is matched without regard to blanks or case, so this is drawn as "[pro]".
  pro.Model = "  PRO ";
  pro.DependsOn = {"x", "y"};
  PlanItem flash = item("b", "running");
  flash.Model = "flash";
  // Not drawn: the dependency list shows for the pending item but not for this running one.
  flash.DependsOn = {"a"};
  flash.StartedAt = kPlanNow - 65s;
  PlanItem named = item("c", "done");
  // A model that is neither pro nor flash gets no tag.
  named.Model = "deepseek-chat";
  named.Elapsed = 1500ms;
  PlanItem doneNoTime = item("d", "done");
  // A done item shows only its recorded Elapsed. A start alone gives no time, as counting on from
  // it would keep growing after the end.
  doneNoTime.StartedAt = kPlanNow - 5s;
  p.items = {pro, flash, named, doneNoTime};
  EXPECT_EQ(drawn(p),
            "  [ ] Ta [pro]  (deps: x,y)\n"
            "  [⏵] Tb [flash] 1m5s\n"
            "  [✓] Tc 1.5s\n"
            "  [✓] Td\n");
  const std::string raw = renderPlanForChat(&p, kPlanNow);
  EXPECT_NE(raw.find("\x1b[38;5;12m[pro]"), std::string::npos);
  // A running item's time follows the clock.
  EXPECT_NE(term::Strip(renderPlanForChat(&p, kPlanNow + 10s)).find("Tb [flash] 1m15s"), std::string::npos);
}

TEST(PlanViewTest, PhaseTimes) {
  PlanItem a = item("a", "done", "P"), b = item("b", "done", "P"), c = item("c", "pending", "P");
  a.StartedAt = kPlanNow - 100s;
  a.Elapsed = 10s;
  b.StartedAt = kPlanNow - 50s;
  b.Elapsed = 20s;  // latest end: kPlanNow - 30s
  planState p;
  p.items = {a, b, c};
  // The phase runs from the earliest start, -100s, to the latest end, -50s + 20s = -30s, which
  // makes 70 s or 1m10s. The pending item has no start and adds nothing.
  EXPECT_EQ(drawn(p).substr(0, drawn(p).find('\n')), "  [✓] P 1m10s");
  // This changes the plan's copy, so c itself is still pending and without a start when it is used
  // again below.
  p.items[2].Status = "running";
  p.items[2].StartedAt = kPlanNow - 1s;
  EXPECT_EQ(drawn(p).substr(0, drawn(p).find('\n')), "  [⏵] P 1m40s");  // running: since the earliest start
  p.items = {c};
  EXPECT_EQ(drawn(p).substr(0, drawn(p).find('\n')), "  [ ] P");  // no start: no time
}

TEST(PlanViewTest, OutsideTextIsStripped) {
  planState p;
  PlanItem it = item("1", "pending", "ph\x1b[2Jase");
  // This sequence ends at \x07, and its payload "x" has to go along with it.
  it.Title = "ti\x1b]0;x\x07tle";
  it.DependsOn = {"d\x1b[31m"};
  p.items = {it};
  const std::string raw = renderPlanForChat(&p, kPlanNow);
  EXPECT_EQ(term::Strip(raw), "  [ ] phase\n    [ ] title  (deps: d)\n");
  // Strip would remove these sequences itself, so only the searches in the raw text prove that the
  // renderer took them out.
  EXPECT_EQ(raw.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(raw.find("\x1b]"), std::string::npos);
  EXPECT_EQ(raw.find("\x1b[31m"), std::string::npos);
}

TEST(PlanViewTest, EmptyAndAbsentPlans) {
  EXPECT_EQ(renderPlanForChat(nullptr, kPlanNow), "");
  planState empty;
  EXPECT_EQ(renderPlanForChat(&empty, kPlanNow), "");
  // The summary is not empty even without a plan: it still has one entry, "0/0".
  EXPECT_EQ(renderPlanSummary(nullptr), std::vector<std::string>{"0/0"});
  planState phasesOnly;
  phasesOnly.phases = {"A"};
  EXPECT_EQ(drawn(phasesOnly), "  [ ] A\n");
}

TEST(PlanStateTest, ApplyChangesFirstMatchOnly) {
  planState p;
  p.items = {item("1", "pending"), item("1", "pending")};
  p.items[0].Summary = "old";
  // An empty summary means "keep the old one", so a change of status alone does not lose earlier
  // text.
  p.apply("1", "done", "");
  EXPECT_EQ(p.items[0].Status, "done");
  EXPECT_EQ(p.items[0].Summary, "old");
  EXPECT_EQ(p.items[1].Status, "pending");
  p.apply("1", "failed", "why");
  EXPECT_EQ(p.items[0].Summary, "why");
  p.apply("nope", "done", "x");
  EXPECT_EQ(p.items[1].Status, "pending");
}

TEST(PlanStateTest, AllFinished) {
  // Finished means that there is at least one item, that none is still open, and that each
  // declared phase has an item. Phase B without items therefore holds the plan open, while an item
  // with an empty phase does no harm.
  struct Case {
    const char* name;
    std::vector<std::string> phases;
    std::vector<PlanItem> items;
    bool want;
  } cases[] = {
      {"failed and blocked count as finished", {}, {item("1", "failed"), item("2", "blocked")}, true},
      {"one still running", {}, {item("1", "done"), item("2", "running")}, false},
      {"no items", {}, {}, false},
      {"declared phase without items", {"A", "B"}, {item("1", "done", "A")}, false},
      {"every declared phase named", {"A"}, {item("1", "done", "A"), item("2", "done", "")}, true},
  };
  for (const auto& c : cases) {
    // The members are filled in declaration order, items first, the reverse of their order in
    // Case.
    planState p{c.items, c.phases};
    EXPECT_EQ(p.allFinished(), c.want) << c.name;
    EXPECT_EQ(planAllFinished(&p), c.want) << c.name;
  }
  EXPECT_FALSE(planAllFinished(nullptr));
}

}  // namespace
}  // namespace mivra::tui
