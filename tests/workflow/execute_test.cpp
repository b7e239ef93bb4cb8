// Running workflows with progress, with sub-agents replaced by a fake:
// resuming from the journal, the progress items and texts, one level of
// nesting, and a workflow run as a turn of its own.

#include "workflow/execute.h"
#include "workflow/log_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <set>

#include "base/files.h"
#include "base/paths.h"
#include "tests/support/temp_home.h"
#include "workflow/journal.h"

namespace mivra::workflow {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Answers "done:<goal>"; goals in failOn fail.
struct FakeAgents {
  // Parallel steps may call this at the same time, hence the lock. The call is recorded before the
  // failure check, so goals() lists failed goals too.
  base::Result<std::string> operator()(const base::Context&, const agent::subAgentOptions& o) {
    std::lock_guard lock(mu);
    seen.push_back(o);
    if (failOn.contains(o.Goal)) return base::Error("agent failed: " + o.Goal);
    return "done:" + o.Goal;
  }
  // Copies the goals out under the lock, in the order the calls arrived, which for parallel steps
  // need not be the order in the script.
  std::vector<std::string> goals() {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (const auto& o : seen) out.push_back(o.Goal);
    return out;
  }
  std::mutex mu;
  std::vector<agent::subAgentOptions> seen;
  std::set<std::string> failOn;
};

// Gives each test its own home directory with a workspace below it. load puts a script where the
// loader looks, run executes it with agents_ in place of real sub-agents, and everything the run
// reports lands in events_ and plans_. These keep growing over several runs, so a test that looks
// at one run alone clears them first.
class ExecuteTest : public testing::TempHomeTest {
 protected:
  ExecuteTest() { workspace_ = home_.Path().string() + "/ws"; }

  // Goes through the real loader instead of building a Script by hand. Loading the same name again
  // overwrites the file, which is how a test edits a script between runs.
  Script load(const std::string& name, const std::string& source) {
    const std::string dir = workspace_ + "/.mivra/workflows";
    EXPECT_TRUE(base::MkdirAll(dir, 0755).ok());
    EXPECT_TRUE(base::WriteFile(dir + "/" + name + ".mjs", source, 0644).ok());
    return workflowLoaderFor(workspace_).Load(name).value();
  }

  // Texts and plans go into the one list events_, so tests can check which came first; the plans
  // themselves are kept in plans_. Other message kinds are dropped. The call returns when the run
  // has ended, so results can be read straight after it.
  base::Result<std::string> run(const Script& s) {
    ProgressSettings settings;
    settings.Models.Flash.Model = "m-flash";
    settings.Models.Pro.Model = "m-pro";
    settings.SubAgent = [this](const base::Context& c, const agent::subAgentOptions& o) { return agents_(c, o); };
    settings.Sink = [this](const std::string& t) { record("text:" + t); };
    settings.Emit = [this](agent::StreamMsg m) {
      if (auto* p = std::get_if<agent::PlanCreatedMsg>(&m)) {
        std::lock_guard lock(mu_);
        plans_.push_back(*p);
        events_.push_back("plan");
      }
    };
    return runWorkflowWithProgress(base::Context::Background(), agent::AgentMode::Auto, workspace_, "", s, settings);
  }

  void record(std::string e) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(e));
  }
  // Joins the text pieces in the order they came, without their "text:" mark. It takes no lock, so
  // call it only once the run has returned.
  std::string text() {
    std::string all;
    for (const auto& e : events_) {
      if (e.starts_with("text:")) all += e.substr(5);
    }
    return all;
  }
  // Journals lie under the home directory, not in the workspace, and suffix goes right before the
  // extension.
  std::string journalPath(const std::string& name, const std::string& suffix = "") const {
    return home_.Path().string() + "/.mivra/workflows/.journal/" + name + ".74234e98" + suffix + ".jsonl";
  }

  std::string workspace_;
  FakeAgents agents_;
  std::mutex mu_;
  std::vector<std::string> events_;
  std::vector<agent::PlanCreatedMsg> plans_;
};

// The calls are awaited one by one, so they run strictly in order and call i has journal number i.
constexpr const char* kFive = R"(
export default async function main() {
  const out = [];
  for (let i = 0; i < 5; i++) out.push(await agent('s' + i));
  return out.join(',');
})";

// Builds one journal line as the run writes it. The result is put in unescaped, so it must hold no
// quotes, backslashes or line feeds.
std::string line(int seq, const std::string& result) {
  return "{\"seq\":" + std::to_string(seq) + ",\"result\":\"" + result + "\"}\n";
}

TEST_F(ExecuteTest, RerunAfterAFailureRunsOnlyTheRemainingCalls) {
  const Script s = load("five", kFive);
  agents_.failOn = {"s3"};
  base::Result<std::string> first = run(s);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().Message(), "workflow \"five\": Error: agent failed: s3");
  // The journal opens with the script's hash, then has one line for each finished call. The failed
  // s3 leaves no line, which is why the next run tries it again.
  EXPECT_EQ(base::ReadFile(journalPath("five")).value(),
            "{\"script_hash\":\"" + hashHex(kFive, 16) + "\"}\n" + line(0, "done:s0") + line(1, "done:s1") +
                line(2, "done:s2"));

  agents_.failOn.clear();
  agents_.seen.clear();
  events_.clear();
  base::Result<std::string> second = run(s);
  ASSERT_TRUE(second.ok()) << second.error().Message();
  EXPECT_EQ(*second, "done:s0,done:s1,done:s2,done:s3,done:s4");
  // s0 to s2 are answered from the journal and never reach the agents, yet their results are in
  // the joined output above.
  EXPECT_THAT(agents_.goals(), ElementsAre("s3", "s4"));
  EXPECT_THAT(text(), StartsWith("↻ resume:复用 3 个已完成步骤的缓存,只跑剩余\n\n**▶ workflow five 开始**\n\n"));
  EXPECT_FALSE(base::Exists(journalPath("five")));  // removed after success
}

TEST_F(ExecuteTest, AChangedScriptStartsOver) {
  agents_.failOn = {"s3"};
  ASSERT_FALSE(run(load("five", kFive)).ok());
  agents_.failOn.clear();
  agents_.seen.clear();
  // The added comment changes nothing in what the script does, but it changes the hash, so the old
  // journal does not count and all five calls run.
  ASSERT_TRUE(run(load("five", std::string(kFive) + "\n// edited")).ok());
  EXPECT_THAT(agents_.goals(), ElementsAre("s0", "s1", "s2", "s3", "s4"));
}

TEST_F(ExecuteTest, SeededStepsTurnRunningThenDone) {
  const Script s = load("demo", R"(
export const meta = { phases: [{title: 'Collect'}, {title: 'Report'}] };
export default async function main() {
  phase('Collect');
  await agent('gather', {label: '收集', model: ' PRO '});
  phase('Report');
  await agent('write', {label: '写报告', model: 'other'});
  await agent('x\n'.repeat(30));
  return 'ok';
})");
  ASSERT_TRUE(run(s).ok());
  ASSERT_GE(events_.size(), 2u);
  EXPECT_EQ(events_[0], "plan");  // the skeleton comes before the start line
  EXPECT_EQ(events_[1], "text:**▶ workflow demo 开始**\n\n");
  ASSERT_FALSE(plans_.empty());
  const agent::PlanCreatedMsg& skeleton = plans_.front();
  EXPECT_EQ(skeleton.Kind, "createplan");
  EXPECT_THAT(skeleton.Phases, ElementsAre("Collect", "Report"));
  // Only the two labelled calls are known before the run; the third call joins the plan when it
  // starts.
  ASSERT_EQ(skeleton.Plans.size(), 2u);
  EXPECT_EQ(skeleton.Plans[0].Status, "pending");
  // The skeleton shows the model as the script wrote it; trimming and lower-casing happen when the
  // step starts, as the rows below show.
  EXPECT_EQ(skeleton.Plans[0].Model, " PRO ");

  const auto& last = plans_.back().Plans;
  ASSERT_EQ(last.size(), 3u);
  std::vector<std::string> rows;
  for (const auto& p : last) rows.push_back(p.ID + "|" + p.Phase + "|" + p.Title + "|" + p.Model + "|" + p.Status);
  // The prompt is 'x' and a line feed 30 times, 60 code points, so it is cut: 24 pairs make the 48
  // that stay, and an ellipsis follows.
  std::string snippet;  // the first 48 code points of the prompt, line feeds as blanks
  for (int i = 0; i < 24; ++i) snippet += "x ";
  EXPECT_THAT(rows, ElementsAre("wf-0|Collect|收集|pro|done", "wf-1|Report|写报告|flash|done",
                                "wf-2|Report|" + snippet + "…|flash|done"));
  EXPECT_GT(last[0].Elapsed.count(), 0);
  EXPECT_THAT(text(), HasSubstr("\n\n**■ 步骤**\n\n\n**Collect**\n\n- ✓ 收集 · pro · "));
  EXPECT_THAT(text(), HasSubstr("\n**Report**\n\n- ✓ 写报告 · flash · "));

  ASSERT_EQ(agents_.seen.size(), 3u);
  const agent::subAgentOptions& o = agents_.seen[0];
  // " PRO " selects the Pro entry, while the unknown name "other" falls back to Flash, as does a
  // call with no model.
  EXPECT_EQ(o.Entry.Model, "m-pro");
  EXPECT_EQ(o.Task, "workflow: demo");
  EXPECT_EQ(o.ID, "wf-0");
  EXPECT_TRUE(o.FullOutput);
  EXPECT_FALSE(o.WantJSON);
  EXPECT_EQ(agents_.seen[1].Entry.Model, "m-flash");
}

TEST_F(ExecuteTest, FailedStepCarriesItsErrorAndLogsReachTheText) {
  agents_.failOn = {"bad"};
  const Script s = load("demo", R"(
export default async function main() {
  log('starting');
  const r = await parallel([() => agent('ok', {label: 'A'}), () => agent('bad', {label: 'B'})]);
  return r;
})");
  base::Result<std::string> out = run(s);
  ASSERT_TRUE(out.ok());
  // parallel turns the failed call into null in its own place, so the run as a whole succeeds.
  EXPECT_EQ(*out, R"(["done:ok",null])");
  EXPECT_THAT(text(), HasSubstr("- starting\n"));
  const auto& last = plans_.back().Plans;
  ASSERT_EQ(last.size(), 2u);
  // The two steps start side by side, so either may come first in the plan; look B up by its
  // title.
  const agent::PlanItem& b = last[0].Title == "B" ? last[0] : last[1];
  EXPECT_EQ(b.Status, "failed");
  EXPECT_EQ(b.Summary, "agent failed: bad");
  // The script never calls phase(), and a step without a phase is filed under "agent".
  EXPECT_EQ(b.Phase, "agent");
}

// A script logging a hundred thousand lines reaches the text in a few
// pieces, not a message a line, and only the first lines are kept, with a
// note of how many were left out.
TEST_F(ExecuteTest, ManyLogLinesAreGatheredAndCapped) {
  const Script s = load("chatty", R"(
export default async function main() {
  for (let i = 0; i < 100000; i++) log('line ' + i);
  return 'quiet now';
})");
  ASSERT_TRUE(run(s).ok());
  size_t pieces = 0;
  {
    std::lock_guard lock(mu_);
    // Counts the messages that carry log lines, not the lines: each message may hold many.
    for (const auto& e : events_) pieces += e.find("line ") != std::string::npos ? 1 : 0;
  }
  EXPECT_LT(pieces, 1000u);
  const std::string all = text();
  EXPECT_THAT(all, HasSubstr("- line 0\n- line 1\n"));
  EXPECT_THAT(all, HasSubstr("- line 1999\n- …(log 行太多,之后的 log 不再显示)\n"));
  EXPECT_THAT(all, HasSubstr("- …(共 98000 行 log 未显示)\n"));
  EXPECT_THAT(all, Not(HasSubstr("- line 2000\n")));
  // The allowance on top of the log limit covers the start and finish lines, the result and the
  // two notes.
  EXPECT_LT(all.size(), kMaxShownLogBytes + 4096);
}

TEST_F(ExecuteTest, NestedRunsAreOneLevelWithSaltedJournals) {
  load("leaf", "export default async function main() { return await agent('leaf'); }");
  // The child tries to go one level deeper and returns the error text it caught, so the refusal
  // can be read from the parent's output.
  load("child", R"(
export default async function main(a) {
  const r = await agent('c-' + a.n, {phase: 'P', label: 'step'});
  let deeper;
  try { await workflow('leaf'); } catch (e) { deeper = e.message; }
  return r + '|' + deeper;
})");
  // Ends with a throw on purpose: a journal is removed after success, and this test needs the
  // files to still be there. The error message also carries all three results out.
  const Script top = load("top", R"(
export default async function main() {
  const a = await workflow('child', {n: 1});
  const b = await workflow('child', {n: 2});
  let missing;
  try { await workflow('nope'); } catch (e) { missing = e.message; }
  throw new Error([a, b, missing].join(' / '));
})");
  base::Result<std::string> out = run(top);
  ASSERT_FALSE(out.ok());
  EXPECT_THAT(out.error().Message(), HasSubstr("done:c-1|workflow 嵌套仅限一层,子 workflow 里不能再调 workflow()"));
  EXPECT_THAT(out.error().Message(), HasSubstr("workflow \"nope\" 未找到"));
  // The agent of "leaf" never ran: the nested call was refused before its script started.
  EXPECT_THAT(agents_.goals(), ElementsAre("c-1", "c-2"));
  EXPECT_THAT(text(), HasSubstr("\n**↳ 子 workflow child 完成**\n\n"));
  // A step in a nested run has the child's name put before its own phase, which keeps it apart
  // from a phase of the same name in the parent.
  EXPECT_EQ(plans_.back().Plans.at(0).Phase, "child / P");
  const std::string dir = home_.Path().string() + "/.mivra/workflows/.journal/";
  EXPECT_TRUE(base::Exists(journalPath("top")));
  // The name holds a hash of the arguments as JSON and then the number of the nested call, counted
  // from 0. Calling one child twice thus gives two journals that cannot mix.
  EXPECT_TRUE(base::Exists(dir + "child." + hashHex(R"({"n":1})", 8) + ".c0.jsonl"));
  EXPECT_TRUE(base::Exists(dir + "child." + hashHex(R"({"n":2})", 8) + ".c1.jsonl"));
}

// Reads the stream until Listen has no more to give and turns each message into a short word, so a
// whole turn can be compared as one list. For a history update it takes the last message, so the
// history must not be empty.
std::vector<std::string> drain(agent::TurnStream& s) {
  std::vector<std::string> kinds;
  while (auto m = s.Listen()) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, agent::TokenMsg>) kinds.push_back("Token");
          else if constexpr (std::is_same_v<T, agent::PlanCreatedMsg>) kinds.push_back("Plan");
          else if constexpr (std::is_same_v<T, agent::HistoryUpdateMsg>)
            kinds.push_back("History:" + v.History->back().Role + ":" + v.History->back().Content);
          else if constexpr (std::is_same_v<T, agent::StreamDoneMsg>) kinds.push_back("Done");
          else if constexpr (std::is_same_v<T, agent::StreamErrMsg>) kinds.push_back("Err:" + v.Err.Message());
          else kinds.push_back("other");
        },
        *m);
  }
  return kinds;
}

TEST_F(ExecuteTest, StartWorkflowEndsWithTheTranscriptInHistory) {
  WorkflowOptions o;
  // The blanks around the result are trimmed before it goes into the transcript.
  o.Workflow = load("demo", "export default async function main() { return '  result  '; }");
  o.SubAgent = [this](const base::Context& c, const agent::subAgentOptions& so) { return agents_(c, so); };
  agent::ChatMessage user;
  user.Role = "user";
  user.Content = "/workflow demo";
  agent::TurnStream s = StartWorkflow(base::Context::Background(), {user}, agent::AgentMode::Auto, workspace_, o);
  // The three tokens are the start line, the result and the finish line; the assistant message is
  // the three put together. History has to come before Done, which ends the turn.
  EXPECT_THAT(drain(s), ElementsAre("Token", "Token", "Token",
                                    "History:assistant:**▶ workflow demo 开始**\n\n\n\nresult\n\n\n**✓ workflow demo 完成**\n",
                                    "Done"));
  EXPECT_TRUE(s.Chan->Closed());

  o.Workflow = load("demo", "export default async function main() { throw new Error('no'); }");
  agent::TurnStream failed = StartWorkflow(base::Context::Background(), {user}, agent::AgentMode::Auto, workspace_, o);
  // A failed run sends its start line and then the error, with neither a history update nor Done.
  EXPECT_THAT(drain(failed), ElementsAre("Token", "Err:workflow demo: workflow \"demo\": Error: no"));
}

// A run that sends far more messages than the channel holds, whose reader
// walks away: handed to DrainAbandoned, it still runs to its end and closes.
TEST_F(ExecuteTest, AnAbandonedRunStillFinishes) {
  // The 150 steps each report at least a start and an end, and no one reads them after the first
  // message.
  WorkflowOptions o;
  o.Workflow = load("many", "export default async function main() { for (let i = 0; i < 150; i++) await agent('a' + i); }");
  o.SubAgent = [this](const base::Context& c, const agent::subAgentOptions& so) { return agents_(c, so); };
  agent::TurnStream s = StartWorkflow(base::Context::Background(), {}, agent::AgentMode::Auto, workspace_, o);
  ASSERT_TRUE(s.Listen().has_value());
  DrainAbandoned(s.Chan);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The run goes on in the background, so its end is polled for, with a limit that keeps a hang
  // from blocking the suite.
  while (!s.Chan->Closed() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(s.Chan->Closed());
  EXPECT_EQ(agents_.goals().size(), 150u);
}

TEST(ProgressTest, MoreThanSixteenItemsSwitchToPhasesForGood) {
  std::vector<agent::PlanCreatedMsg> sent;
  wfProgress p([&](agent::StreamMsg m) { sent.push_back(std::get<agent::PlanCreatedMsg>(m)); });
  std::vector<ExpectedStep> steps;
  // Five steps in Review and eleven in Fix make 16, the most that are still shown one by one.
  for (int i = 0; i < 16; ++i) steps.push_back({i < 5 ? "Review" : "Fix", "s" + std::to_string(i), ""});
  p.seedSkeleton({"Review", "Fix"}, steps);
  EXPECT_EQ(sent.back().Plans.size(), 16u);

  // Phase and title match a seeded step, so start takes that item over instead of adding one; the
  // plan stays at 16 through all three steps.
  const std::string a = p.start("Review", "s0", "flash");
  p.finish(a, false, "");
  const std::string b = p.start("Review", "s1", "flash");
  p.finish(b, false, "");
  const std::string c = p.start("Review", "s2", "pro");
  // The second argument says whether the step failed, and the third is its error text.
  p.finish(c, true, "boom");
  EXPECT_EQ(sent.back().Plans.size(), 16u);
  EXPECT_NE(p.snapshotText().find("- ✗ s2 · pro"), std::string::npos);

  p.start("Other", "extra", "flash");  // the 17th item
  const auto& items = sent.back().Plans;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].ID, "phase-Review");
  // A failed step counts as finished: two good ones and one bad give 3 of 5, with the failure
  // shown apart. Two steps have not started and none is running, so the phase is pending.
  EXPECT_EQ(items[0].Title, "Review  3/5  ✗1");
  EXPECT_EQ(items[0].Status, "pending");
  EXPECT_EQ(items[0].Phase, "");
  EXPECT_EQ(items[1].Title, "Fix  0/11");
  EXPECT_EQ(items[2].Status, "running");
  // The phase list stays as it was seeded; "Other" shows up only as an item.
  EXPECT_THAT(sent.back().Phases, ElementsAre("Review", "Fix"));
  EXPECT_EQ(p.snapshotText(), "- ✗ Review  3/5 (✗1)\n- • Fix  0/11\n- • Other  0/1\n");
}

// A full turn channel holds up the one caller that is sending; the other
// workers go on, and the newest plan still arrives, after the older ones.
TEST(ProgressTest, AWorkerIsNotHeldUpByASendThatBlocks) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  int blocked = 0;
  std::vector<size_t> sizes;
  // Only the first send blocks. Waiting on cv gives up mu, so another thread could enter this
  // callback and be recorded meanwhile.
  wfProgress p([&](agent::StreamMsg m) {
    std::unique_lock lock(mu);
    sizes.push_back(std::get<agent::PlanCreatedMsg>(m).Plans.size());
    if (sizes.size() == 1) {
      ++blocked;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    }
  });
  std::thread first([&] { p.start("P", "a", ""); });
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return blocked == 1; }));
  }
  // Runs while the first sender is still stuck in the callback; both calls must return without
  // waiting for it.
  auto others = std::async(std::launch::async, [&] {
    const std::string b = p.start("P", "b", "");
    p.finish(b, false, "");
  });
  // The wait has a limit and its outcome is only checked at the end, so that a failure still
  // releases the first sender and both threads can finish.
  const bool wentOn = others.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  others.get();
  first.join();
  EXPECT_TRUE(wentOn) << "a worker waited for another worker's send";
  std::lock_guard lock(mu);
  // How many plans go out is not fixed, since changes made during the blocked send may be gathered
  // into one. Only the first, with "a" alone, and the last, with both items, are certain.
  ASSERT_GE(sizes.size(), 2u);
  EXPECT_EQ(sizes.front(), 1u);
  EXPECT_EQ(sizes.back(), 2u);
  EXPECT_THAT(p.snapshotText(), HasSubstr("✓ b"));
}

TEST(ProgressTest, PhaseStatusAndSnippets) {
  // After the name come the total, running, done and failed counts. A phase with all its steps
  // over is failed if even one of them failed: 1 done and 1 failed of 2.
  EXPECT_EQ(wfPhaseStatus({"p", 2, 1, 0, 0}), "running");
  EXPECT_EQ(wfPhaseStatus({"p", 2, 0, 2, 0}), "done");
  EXPECT_EQ(wfPhaseStatus({"p", 2, 0, 1, 1}), "failed");
  EXPECT_EQ(wfPhaseStatus({"p", 0, 0, 0, 0}), "pending");
  EXPECT_EQ(renderPhaseSnapshot({{"p", 2, 0, 2, 0}}), "- ✓ p  2/2\n");
  EXPECT_EQ(snippetText(" a\nb ", 48), "a b");
  // The limit counts code points, not bytes: four characters are cut to three, though each takes
  // three bytes in UTF-8.
  EXPECT_EQ(snippetText("汉字汉字", 3), "汉字汉…");
  // Text exactly as long as the limit is kept whole and gets no ellipsis.
  EXPECT_EQ(snippetText("abc", 3), "abc");
}

}  // namespace
}  // namespace mivra::workflow
