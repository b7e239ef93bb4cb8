// The workflow runtime with a fake executor: the result and error texts of a
// run, how agent calls are numbered and batched, the limits, nesting, the
// replaced Math.random and Date.now, and a script that never ends.

#include "workflow/runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace mivra::workflow {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Small scripts run through workflow::Run, with an executor that answers from memory. A test sets
// limits, callbacks or a result store in opts, then ok() or err() wraps the source in a Script,
// installs the executor and hands back the result or the error text. The fake records the calls it
// receives, so a test can compare what the script saw with what reached the host. Cancellation
// tests call Run directly because they need a context of their own.
Script script(std::string source, std::string name = "demo") {
  Script s;
  s.Name = std::move(name);
  s.Source = std::move(source);
  return s;
}

// Answers every call with "r<seq>:<prompt>" (seq counted by the fake) and
// records the calls; prompts starting with "fail" fail.
class FakeExecutor {
 public:
  // The returned function captures this, so the fake must outlive the runs that use it.
  Executor exec() {
    return [this](const base::Context&, const AgentCall& c) -> base::Result<std::string> {
      {
        // Held for the record alone and released before answering, so the answers of one batch can
        // overlap. The test of the concurrency limit depends on that.
        std::lock_guard lock(mu_);
        calls_.push_back(c);
      }
      // The call is already recorded here, so failing prompts still show up in prompts().
      if (c.Prompt.starts_with("fail")) return base::Error("boom " + c.Prompt);
      return answer ? answer(c) : "r:" + c.Prompt;
    };
  }
  // Returns a copy made under the lock, so the caller's list does not change when further calls
  // arrive.
  std::vector<AgentCall> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::vector<std::string> prompts() {
    std::vector<std::string> out;
    for (const AgentCall& c : calls()) out.push_back(c.Prompt);
    return out;
  }
  // Replaces the default answer when set. It runs outside the lock and, in a batch, on several
  // threads at once, so any state it changes needs its own synchronisation.
  std::function<std::string(const AgentCall&)> answer;

 private:
  std::mutex mu_;
  std::vector<AgentCall> calls_;
};

// An in-memory result store that also keeps the order of writes. Filling m directly leaves puts
// empty, so puts shows just what the run itself stored.
class MapStore : public ResultStore {
 public:
  std::optional<std::string> Get(int64_t seq) override {
    std::lock_guard lock(mu_);
    auto it = m.find(seq);
    if (it == m.end()) return std::nullopt;
    return it->second;
  }
  void Put(int64_t seq, const std::string& text) override {
    std::lock_guard lock(mu_);
    m[seq] = text;
    puts.push_back(seq);
  }
  // Guards m and puts while a run is going on; tests read both without it once the run has
  // returned.
  std::mutex mu_;
  std::map<int64_t, std::string> m;
  std::vector<int64_t> puts;
};

// opts and the fake live for the whole test: a setting made for one run stays in force for the
// next, and recorded calls add up across runs.
class RuntimeTest : public ::testing::Test {
 protected:
  base::Result<std::string> run(const std::string& source) {
    const Script s = script(source);
    opts.Exec = fake.exec();
    return workflow::Run(base::Context::Background(), &s, opts);
  }
  // A failed run is recorded without aborting the test, and the empty text lets the caller's
  // comparison still run. The streamed message is evaluated only when the expectation fails, so a
  // successful result is not asked for its error.
  std::string ok(const std::string& source) {
    base::Result<std::string> r = run(source);
    EXPECT_TRUE(r.ok()) << r.error().Message();
    return r.ok() ? *r : "";
  }
  // The mirror of ok(): an unexpected success prints its value and yields an empty text.
  std::string err(const std::string& source) {
    base::Result<std::string> r = run(source);
    EXPECT_FALSE(r.ok()) << "unexpected result " << *r;
    return r.ok() ? "" : r.error().Message();
  }

  FakeExecutor fake;
  RunOptions opts;
};

TEST_F(RuntimeTest, MissingScriptOrExecutor) {
  // The script is checked first: opts has no executor at this point either, yet the missing script
  // is what gets reported.
  EXPECT_EQ(workflow::Run(base::Context::Background(), nullptr, opts).error().Message(), "workflow: script 为空");
  const Script s = script("export default function main() {}");
  EXPECT_EQ(workflow::Run(base::Context::Background(), &s, RunOptions{}).error().Message(), "workflow: 未提供 Executor");
}

TEST_F(RuntimeTest, ErrorTextsOfEachStep) {
  const std::string mustExport = "workflow \"demo\": 脚本必须 `export default async function main(args)`";
  // An empty module, a default export that is not a function and a module with named exports alone
  // all end in the same text.
  EXPECT_EQ(err(""), mustExport);
  EXPECT_EQ(err("export default {a: 1};"), mustExport);
  EXPECT_EQ(err("export const x = 1;"), mustExport);
  // Syntax errors and throws at the top level share one prefix, since both happen before main is
  // called.
  EXPECT_THAT(err("export default function ("), StartsWith("workflow \"demo\": 脚本解析/执行失败: SyntaxError"));
  EXPECT_THAT(err("throw new Error('top');"), StartsWith("workflow \"demo\": 脚本解析/执行失败: Error: top"));
  // A throw out of a plain main fails the call itself. The async main below returns a promise that
  // is rejected, so its error lacks the 执行 main 失败 step.
  EXPECT_EQ(err("export default function main() { throw new Error('sync'); }"),
            "workflow \"demo\": 执行 main 失败: Error: sync");
  EXPECT_EQ(err("export default async function main() { throw new Error('late'); }"),
            "workflow \"demo\": Error: late");
  // The addition after the inner call keeps every level on the stack, so the recursion must hit
  // the engine's stack limit. It has to end as a script error and leave the process running.
  EXPECT_EQ(err("export default function main() { function f() { return f() + 1; } return f(); }"),
            "workflow \"demo\": 执行 main 失败: InternalError: stack overflow");
  // Scripts reach no other module.
  EXPECT_THAT(err("import fs from 'fs'; export default function main() {}"),
              HasSubstr("脚本解析/执行失败"));
}

TEST_F(RuntimeTest, ResultOfTheEntryFunctionAsText) {
  // Strings come back unquoted, while objects become JSON with sorted keys: b is written first
  // here and comes out second. undefined and null both give empty text, and a function, which JSON
  // cannot hold, gives its source text.
  const std::pair<const char*, const char*> cases[] = {
      {"return undefined;", ""},
      {"return null;", ""},
      {"return 'as is \\u003c';", "as is <"},
      {"return 3;", "3"},
      {"return {b: [1, 'x'], a: true};", R"({"b":[1,"x"],"a":true})"},
      {"return () => 1;", "() => 1"},
  };
  // Each body runs in an async and in a plain main, because a result that arrives through a
  // promise must read the same as one returned directly.
  for (const auto& [body, want] : cases) {
    EXPECT_EQ(ok(std::string("export default async function main() { ") + body + " }"), want) << body;
    EXPECT_EQ(ok(std::string("export default function main() { ") + body + " }"), want) << body;
  }
}

TEST_F(RuntimeTest, ArgsArriveAsPlainData) {
  // The arguments are visible both as main's parameter and as a global named args; the script
  // reads topic from the first and n from the second.
  opts.Args = nlohmann::json{{"topic", "x"}, {"n", 2}};
  EXPECT_EQ(ok("export default function main(a) { return [a.topic, args.n, typeof a]; }"), R"(["x",2,"object"])");
  // Unset arguments show up as undefined in both places, not as null.
  opts.Args.reset();
  EXPECT_EQ(ok("export default function main(a) { return String(typeof a) + typeof args; }"), "undefinedundefined");
}

TEST_F(RuntimeTest, EachThenIsOneCallWithItsOwnNumber) {
  MapStore store;
  opts.Results = &store;
  // agent() returns a lazy object, and the call starts when its then is invoked. The one never
  // awaited therefore does not run and takes no number, while awaiting a twice makes two calls
  // with the same prompt, numbered 0 and 1.
  EXPECT_EQ(ok(R"(
    export default async function main() {
      const a = agent('one', {label: 'L1', model: 'pro'});
      agent('never awaited');
      const x = await a;
      const y = await a;
      return [x, y];
    })"),
            R"(["r:one","r:one"])");
  EXPECT_THAT(fake.prompts(), ElementsAre("one", "one"));
  EXPECT_THAT(store.puts, ElementsAre(0, 1));
  const AgentCall c = fake.calls()[0];
  EXPECT_EQ(c.Label, "L1");
  EXPECT_EQ(c.Model, "pro");
  EXPECT_FALSE(c.HasSchema());
}

TEST_F(RuntimeTest, PayloadTakesPhaseAndSchema) {
  fake.answer = [](const AgentCall&) { return "```json\n{\"v\": 1}\n```"; };
  // With a schema, the answer text is parsed into a value, which is why the script can read s.v;
  // without one it stays a plain string.
  fake.answer = [](const AgentCall& c) { return c.HasSchema() ? std::string(R"({"v":1})") : std::string("plain"); };
  EXPECT_EQ(ok(R"(
    export default async function main() {
      phase('Collect');
      const s = await agent('s', {schema: {type: 'object'}});
      const p = await agent('p', {phase: 'Own'});
      return [s.v, p];
    })"),
            R"([1,"plain"])");
  const auto calls = fake.calls();
  ASSERT_EQ(calls.size(), 2u);
  // The phase set by phase() fills in for a call that names none, and a call's own phase option
  // wins over it.
  EXPECT_EQ(calls[0].Phase, "Collect");
  EXPECT_EQ(calls[0].Schema, R"({"type":"object"})");
  EXPECT_EQ(calls[1].Phase, "Own");
}

TEST_F(RuntimeTest, FailedCallsAndBadOptionsThrowInTheScript) {
  // A failed executor call and an option of the wrong type both surface as exceptions carrying the
  // host's text. The lazy object offers catch as well as then, so the third call needs no try.
  EXPECT_EQ(ok(R"(
    export default async function main() {
      const out = [];
      try { await agent('fail-1'); } catch (e) { out.push(e.message); }
      try { await agent('x', {label: 7}); } catch (e) { out.push(e.message); }
      out.push(await agent('fail-2').catch(() => 'caught'));
      return out;
    })"),
            R"(["boom fail-1","__agentSync: 参数解析失败: field \"label\" must be a string","caught"])");
}

// What a script hands the host is outside JSON like any other: nesting past
// the limit is refused with the call's own error (it used to crash the
// process when the payload was copied), in a batch too.
TEST_F(RuntimeTest, DeeplyNestedPayloadsAreRefusedInTheScript) {
  // With nesting supported, the error from workflow('sub') can only come from its payload, not
  // from a missing callback.
  opts.RunChild = [](const base::Context&, const std::string& name, const std::optional<nlohmann::json>&) {
    return base::Result<std::string>("child:" + name);
  };
  // The loop wraps the value in 600 arrays, past the limit of 512 levels.
  const std::string out = ok(R"(
    export default async function main() {
      let deep = 0;
      for (let i = 0; i < 600; i++) deep = [deep];
      const out = [];
      try { await agent('x', {schema: deep}); } catch (e) { out.push(e.message); }
      try { await workflow('sub', {deep}); } catch (e) { out.push(e.message); }
      out.push(await parallel([() => agent('y', {schema: deep}), () => agent('z')]));
      return out;
    })");
  const auto v = nlohmann::json::parse(out);
  ASSERT_EQ(v.size(), 3u) << out;
  EXPECT_THAT(v[0].get<std::string>(), StartsWith("__agentSync: 参数解析失败: invalid JSON: nested deeper than 512"));
  EXPECT_THAT(v[1].get<std::string>(), StartsWith("__workflow: 参数解析失败: invalid JSON: nested deeper than 512"));
  // Within the batch, the refused payload costs just its own entry: y becomes null and z still
  // runs.
  EXPECT_EQ(v[2], (nlohmann::json{nullptr, "r:z"}));
  EXPECT_THAT(fake.prompts(), ElementsAre("z"));
}

// A string cut inside an emoji holds a lone surrogate; the host takes it as
// U+FFFD instead of refusing the whole call.
TEST_F(RuntimeTest, LoneSurrogatesReachTheHostAsReplacementCharacters) {
  std::vector<std::string> logs;
  opts.OnLog = [&](const std::string& m) { logs.push_back(m); };
  // The emoji takes two UTF-16 units, so slice(0, 3) keeps a, b and the first half of the pair.
  // The log line starts with the opposite case, a second half with nothing before it. A single
  // call, a batch and a log line are each tried.
  EXPECT_EQ(ok(R"(
    export default async function main() {
      const cut = 'ab😀'.slice(0, 3);
      log('\udc00x' + cut);
      const batch = await parallel([() => agent(cut + '1'), () => agent('b')]);
      return [await agent(cut), batch];
    })"),
            "[\"r:ab\xEF\xBF\xBD\",[\"r:ab\xEF\xBF\xBD" "1\",\"r:b\"]]");
  // The two calls of a batch can reach the executor in either order, so the comparison ignores
  // order. The literals are split before the digit 1 because a C++ hex escape would otherwise take
  // it as another hex digit.
  EXPECT_THAT(fake.prompts(), UnorderedElementsAre("ab\xEF\xBF\xBD" "1", "b", "ab\xEF\xBF\xBD"));
  EXPECT_THAT(logs, ElementsAre("\xEF\xBF\xBDx" "ab\xEF\xBF\xBD"));
}

// A result and each log line are cut at their source, with the size they had.
TEST_F(RuntimeTest, HugeResultAndLogLinesAreCut) {
  std::vector<std::string> logs;
  opts.OnLog = [&](const std::string& m) { logs.push_back(m); };
  const std::string out = ok(R"(
    export default async function main() {
      log('é'.repeat(10000));
      log('short');
      return 'x'.repeat(3 << 20);
    })");
  // 3 << 20 characters of one byte each make the 3145728 bytes named in the marker. The marker
  // comes on top of kMaxResultBytes, so the returned text is slightly longer than that limit.
  EXPECT_EQ(out, std::string(kMaxResultBytes, 'x') + "…(已截断,原长 3145728 字节)");
  ASSERT_EQ(logs.size(), 2u);
  std::string cutLog;
  // One é is two bytes in UTF-8: 10000 of them make the 20000 bytes reported, and half the byte
  // limit is the number of characters kept. The cut must fall between characters.
  for (size_t i = 0; i < kMaxLogLineBytes / 2; i++) cutLog += "é";
  EXPECT_EQ(logs[0], cutLog + "…(已截断,原长 20000 字节)");
  EXPECT_EQ(logs[1], "short");
  // The same for a failure's text.
  EXPECT_EQ(err("export default async function main() { throw 'y'.repeat(2 << 20); }").size(),
            std::string("workflow \"demo\": ").size() + kMaxResultBytes + std::string("…(已截断,原长 2097152 字节)").size());
}

TEST_F(RuntimeTest, ParallelOfDeferredCallsIsOneBatch) {
  MapStore store;
  opts.Results = &store;
  // Two slots for five calls: a peak of exactly 2 shows both that calls overlap and that the limit
  // holds.
  opts.MaxConcurrency = 2;
  std::atomic<int> running{0}, peak{0};
  fake.answer = [&](const AgentCall& c) {
    const int now = ++running;
    // Raises peak to now unless another thread has stored a value at least as high. A failed
    // exchange reloads seen, so the comparison is repeated with the current value.
    for (int seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
    // Keeps a call running long enough for a second one to join it; without the pause the peak
    // could stay at 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    --running;
    // The lone brace is an answer that does not parse although its call has a schema. The batch
    // turns that entry into null, as it does for the failed call.
    return c.HasSchema() ? std::string(c.Prompt == "bad-json" ? "{" : R"({"k":2})") : "r:" + c.Prompt;
  };
  EXPECT_EQ(ok(R"(
    export default async function main() {
      const empty = await parallel([]);
      const r = await parallel([() => agent('a'), () => agent('fail-b'), () => agent('c'),
                                () => agent('s', {schema: {}}), () => agent('bad-json', {schema: {}})]);
      return [empty, r];
    })"),
            R"([[],["r:a",null,"r:c",{"k":2},null]])");
  EXPECT_EQ(peak.load(), 2);
  EXPECT_EQ(fake.calls().size(), 5u);
  // The failed entry is not stored; the others under numbers 0..4.
  EXPECT_EQ(store.m.size(), 4u);
  // Number 1 is fail-b, whose executor call failed. The answer of bad-json is stored even though
  // its entry is null, since its call succeeded and only reading the text as JSON failed.
  EXPECT_FALSE(store.m.contains(1));
}

TEST_F(RuntimeTest, ParallelWithOtherValuesRunsCallsOneByOne) {
  // One function that yields something other than an agent call is enough to leave the batch path.
  // The plain 5 passes through unchanged, while the rejected promise and the failed agent both
  // become null.
  EXPECT_EQ(ok(R"(
    export default async function main() {
      return await parallel([() => agent('a'), () => 5, () => Promise.reject(new Error('x')), () => agent('fail')]);
    })"),
            R"(["r:a",5,null,null])");
  EXPECT_THAT(fake.prompts(), ElementsAre("a", "fail"));
}

TEST_F(RuntimeTest, PipelinePassesEachItemThroughTheStages) {
  // Each stage takes the result of the one before, and the third parameter is the item's index. So
  // x goes to prompt x0, answer r:x0 and result r:x0!, while the throw for r:y1 turns y's entry
  // alone into null.
  EXPECT_EQ(ok(R"(
    export default async function main() {
      return await pipeline(['x', 'y'],
        (v, item, i) => agent(v + i),
        (v) => { if (v === 'r:y1') throw new Error('drop'); return v + '!'; });
    })"),
            R"(["r:x0!",null])");
}

TEST_F(RuntimeTest, StoredResultsAnswerWithoutTheExecutor) {
  MapStore store;
  // Number 2 is left out on purpose. The two single calls use 0 and 1, and the batch takes 2 and 3
  // in list order, so c is the one call that is executed and stored, next to a stored answer in
  // the same batch.
  store.m = {{0, "cached-0"}, {1, "cached-1"}, {3, "cached-3"}};
  opts.Results = &store;
  EXPECT_EQ(ok(R"(
    export default async function main() {
      const a = await agent('a'), b = await agent('b');
      const r = await parallel([() => agent('c'), () => agent('d')]);
      return [a, b, ...r];
    })"),
            R"(["cached-0","cached-1","r:c","cached-3"])");
  EXPECT_THAT(fake.prompts(), ElementsAre("c"));
  EXPECT_THAT(store.puts, ElementsAre(2));
}

TEST_F(RuntimeTest, AgentLimitStopsSinglesAndBatches) {
  // With MaxAgents unset the limit is 500: that many calls pass, and the next one throws before it
  // reaches the executor.
  EXPECT_EQ(ok(R"(
    export default async function main() {
      for (let i = 0; i < 500; i++) await agent('a');
      try { await agent('b'); } catch (e) { return e.message; }
    })"),
            "workflow: 子 agent 总数已达上限 500(疑似脚本死循环/失控),已中止");
  EXPECT_EQ(fake.calls().size(), 500u);

  opts.MaxAgents = 10;
  // Five single calls leave room for five more, but the batch asks for six, and 5 + 6 exceeds 10.
  // It is refused whole. The single call after it fails too, so a refused batch still counts
  // against the limit.
  EXPECT_EQ(ok(R"(
    export default async function main() {
      for (let i = 0; i < 5; i++) await agent('a');
      const out = [];
      try { await parallel([1, 2, 3, 4, 5, 6].map(() => () => agent('p'))); } catch (e) { out.push(e.message); }
      try { await agent('after'); } catch (e) { out.push(e.message); }
      return out;
    })"),
            R"x(["workflow: 子 agent 总数超过上限 10(parallel 批量,疑似脚本失控),已中止",)x"
            R"x("workflow: 子 agent 总数已达上限 10(疑似脚本死循环/失控),已中止"])x");
  EXPECT_EQ(fake.calls().size(), 505u);  // the batch started nothing
}

TEST_F(RuntimeTest, NestedWorkflowGetsNameAndArgs) {
  std::vector<std::pair<std::string, std::optional<nlohmann::json>>> seen;
  opts.RunChild = [&](const base::Context&, const std::string& name,
                      const std::optional<nlohmann::json>& args) -> base::Result<std::string> {
    seen.emplace_back(name, args);
    if (name == "broken") return base::Error("child failed");
    return "child:" + name;
  };
  // The child's error text becomes e.message unchanged, with no prefix added.
  EXPECT_EQ(ok(R"(
    export default async function main() {
      const a = await workflow('sub');
      const b = await workflow('sub2', {k: 'v'});
      let c;
      try { await workflow('broken'); } catch (e) { c = e.message; }
      return [a, b, c];
    })"),
            R"(["child:sub","child:sub2","child failed"])");
  ASSERT_EQ(seen.size(), 3u);
  // A missing second argument reaches the callback as no value at all, not as a JSON null.
  EXPECT_FALSE(seen[0].second.has_value());
  EXPECT_EQ(seen[1].second, (nlohmann::json{{"k", "v"}}));

  // Without this callback workflow() throws inside the script, where it can be caught like other
  // errors.
  opts.RunChild = nullptr;
  EXPECT_EQ(ok("export default async function main() { try { await workflow('x'); } catch (e) { return e.message; } }"),
            "workflow(): 当前不支持嵌套调用");
}

TEST_F(RuntimeTest, LogPhaseAndBudget) {
  std::vector<std::string> logs, phases;
  opts.OnLog = [&](const std::string& m) { logs.push_back(m); };
  opts.OnPhase = [&](const std::string& m) { phases.push_back(m); };
  // log(null) and phase(undefined) pass on empty strings, and __wfPhase holds the text of the last
  // phase() call. With no budget set, total is null, spent is 0 and remaining is Infinity; the
  // script compares that last one itself because JSON cannot express it.
  EXPECT_EQ(ok(R"(
    export default function main() {
      log('hello'); log(null); phase('P1'); phase(undefined);
      return [budget.total, budget.spent(), budget.remaining() === Infinity, __wfPhase];
    })"),
            R"([null,0,true,""])");
  EXPECT_THAT(logs, ElementsAre("hello", ""));
  EXPECT_THAT(phases, ElementsAre("P1", ""));

  // 130 spent out of 100 would leave minus 30; remaining() stops at zero.
  opts.Budget = Budget{100, [] { return int64_t{130}; }};
  EXPECT_EQ(ok("export default function main() { return [budget.total, budget.spent(), budget.remaining()]; }"),
            "[100,130,0]");
}

TEST_F(RuntimeTest, ChanceAndClockThrowButDatesWork) {
  // new Date() without arguments still works, but its value differs from run to run, so only the
  // type is compared. Math.max shows that replacing random leaves other Math functions usable.
  EXPECT_EQ(ok(R"(
    export default function main() {
      const out = [];
      try { Math.random(); } catch (e) { out.push(e.message); }
      try { Date.now(); } catch (e) { out.push(e.message); }
      out.push(new Date(0).toISOString(), typeof new Date().getTime(), Math.max(1, 2));
      return out;
    })"),
            R"x(["workflow: Math.random() 不可用(会破坏 resume 确定性)","workflow: Date.now() 不可用(会破坏 resume 确定性)",)x"
            R"x("1970-01-01T00:00:00.000Z","number",2])x");
}

TEST_F(RuntimeTest, PendingEntryPromiseFailsInsteadOfHanging) {
  // Nothing in the script can settle this promise, so waiting for it would have no end. The run
  // has to notice that and report it as an error.
  EXPECT_THAT(err("export default function main() { return new Promise(() => {}); }"),
              HasSubstr("入口 promise 永远不会完成"));
}

TEST_F(RuntimeTest, CancellationInterruptsAnEndlessLoop) {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  const Script s = script("export default function main() { while (true) {} }");
  opts.Exec = fake.exec();
  // Run occupies this thread, so a second one cancels after a short head start. The loop never
  // awaits anything, which means the context must be checked while script code is executing.
  std::thread stopper([cancel = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  base::Result<std::string> r = workflow::Run(ctx, &s, opts);
  const auto took = std::chrono::steady_clock::now() - started;
  // Joined before the first ASSERT: an early return that destroyed a joinable std::thread would
  // terminate the process.
  stopper.join();
  ASSERT_FALSE(r.ok());
  // The cause survives the added prefix, so callers can recognise a cancellation with Is instead
  // of matching text.
  EXPECT_TRUE(r.error().Is(base::ErrCanceled())) << r.error().Message();
  EXPECT_EQ(r.error().Message(), "workflow \"demo\": 执行 main 失败: context canceled");
  EXPECT_LT(took, std::chrono::seconds(20));  // a stall bound: the loop never ends by itself
}

// A catastrophic regular expression never returns to the interpreter loop,
// so cancelling must reach the matcher itself; the script cannot catch it.
TEST_F(RuntimeTest, CancellationStopsARunawayRegularExpression) {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // Run takes a bare pointer, and the detached thread may still use the script after an early
  // return here, hence the shared ownership. The 45 letters can be split among the nested repeats
  // in 2 to the power of 44 ways, and the final b makes each split fail.
  auto s = std::make_shared<Script>(script(R"(
    export default function main() {
      try { /(a+)+$/.test('a'.repeat(45) + 'b'); } catch (e) { return 'caught: ' + e; }
      return 'matched';
    })"));
  opts.Exec = fake.exec();
  // Run on a thread of its own, so a matcher that ignores the cancellation
  // fails the test instead of hanging it.
  auto result = std::make_shared<std::promise<base::Result<std::string>>>();
  std::future<base::Result<std::string>> done = result->get_future();
  std::thread([ctx = ctx, s, o = opts, result] { result->set_value(workflow::Run(ctx, s.get(), o)); }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  cancel();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the match kept running";
  base::Result<std::string> r = done.get();
  // Had the catch block swallowed the cancellation, the run would succeed with a text starting
  // with "caught: ", which this line would print.
  ASSERT_FALSE(r.ok()) << *r;
  EXPECT_EQ(r.error().Message(), "workflow \"demo\": 执行 main 失败: context canceled");
}

TEST_F(RuntimeTest, CancelledRunHandsNoFurtherCallToTheExecutor) {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // Cancels while call a is being answered, and that answer is still returned. From then on
  // nothing may reach the executor, neither the batch nor the single call after it.
  fake.answer = [cancel = cancel](const AgentCall& c) {
    cancel();
    return "r:" + c.Prompt;
  };
  const Script s = script(R"(
    export default async function main() {
      await agent('a');
      await parallel([() => agent('b')]);
      await agent('c');
    })");
  opts.Exec = fake.exec();
  base::Result<std::string> r = workflow::Run(ctx, &s, opts);
  ASSERT_FALSE(r.ok());
  // The 执行 main 失败 step is absent because main has already handed back its promise, and the
  // cancellation arrives as a rejection of it.
  EXPECT_EQ(r.error().Message(), "workflow \"demo\": Error: context canceled");
  EXPECT_THAT(fake.prompts(), ElementsAre("a"));
}

TEST_F(RuntimeTest, MemoryLimitStopsAGrowingScript) {
  // The limit is 64 MiB. keep holds on to every array, so garbage collection cannot free them and
  // the script must run into it; the failure comes back as an error of the run.
  opts.MemoryLimit = int64_t{64} << 20;
  EXPECT_THAT(err(R"(
    export default function main() {
      const keep = [];
      for (;;) keep.push(new Array(100000).fill('x'));
    })"),
              HasSubstr("out of memory"));
}

}  // namespace
}  // namespace mivra::workflow
