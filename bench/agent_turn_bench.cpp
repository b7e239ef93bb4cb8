// Whole-turn costs against a local fake model endpoint:
// - ExecHiVsCurl: `mivra exec "hi"` against one streamed curl request to the
//   same endpoint, run in turn; counter "ratio" (target: at most 1.15).
// - ReadTurnTokenShare: a 30-step turn that reads a 1 MB file at each step;
//   counter "token_share" is the part of the turn's time spent estimating
//   tokens (target: under 0.10). The estimate calls the turn makes at each
//   step (the history estimate before the request and the output budget on
//   the request's copy of the history) are replayed on the turn's own
//   messages and timed; "uncached_share" is the same replay with every
//   remembered count dropped before each call, as it was before counts were
//   kept with the messages.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/compact.h"
#include "agent/turn_loop.h"
#include "base/process.h"
#include "tests/support/http_server.h"
#include "tests/support/model_script.h"

namespace {

namespace fs = std::filesystem;
using namespace mivra;
using Clock = std::chrono::steady_clock;

constexpr const char* kCompletions = "/chat/completions";

double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct TempDir {
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "mivra-bench-XXXXXX").string();
    path = mkdtemp(tmpl.data()) ? tmpl : "";
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  std::string path;
};

// Seconds the command took, or a negative value when it did not exit 0.
double timedRun(std::vector<std::string> argv, const std::string& dir, std::vector<std::string> env) {
  base::SpawnOptions o;
  o.argv = std::move(argv);
  o.dir = dir;
  o.env_set = std::move(env);
  const auto t0 = Clock::now();
  auto p = base::Spawn(o);
  if (!p.ok()) return -1;
  const base::ExitState st = p->Wait();
  const double s = seconds(t0);
  return st.Success() ? s : -1;
}

void BM_ExecHiVsCurl(benchmark::State& state) {
  testing::TestHttpServer server;
  server.Route(kCompletions, testing::TextAnswer({"hello"}));
  TempDir home;
  fs::create_directories(home.path + "/.mivra");
  fs::create_directories(home.path + "/ws");
  std::ofstream(home.path + "/.mivra/model.yaml")
      << "flash:\n  base_url: " << server.Url("") << "\n  model: m-flash\n  api_key: k\n";
  const std::string body = R"({"model":"m-flash","stream":true,"messages":[{"role":"user","content":"hi"}]})";
  const std::vector<std::string> curl = {"curl", "-sSfN", "-o", "/dev/null", "-H", "Content-Type: application/json",
                                         "-H", "Authorization: Bearer k", "-d", body, server.Url(kCompletions)};
  const std::vector<std::string> exec = {MIVRA_BINARY, "exec", "hi"};
  const std::vector<std::string> env = {"HOME=" + home.path};
  for (auto _ : state) {
    std::vector<double> ours, ref;
    for (int i = 0; i < 21; ++i) {
      const double a = timedRun(exec, home.path + "/ws", env);
      const double b = timedRun(curl, home.path, env);
      if (a < 0 || b < 0) {
        state.SkipWithError(a < 0 ? "mivra exec failed" : "curl failed");
        return;
      }
      ours.push_back(a);
      ref.push_back(b);
    }
    state.counters["exec_ms"] = median(ours) * 1e3;
    state.counters["curl_ms"] = median(ref) * 1e3;
    state.counters["ratio"] = median(ours) / median(ref);
  }
}
BENCHMARK(BM_ExecHiVsCurl)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr int kReadSteps = 30;

// A 1 MB text file of numbered source-like lines.
void writeBigFile(const std::string& path) {
  std::ofstream out(path);
  for (int i = 0; out.tellp() < (1 << 20); ++i) {
    out << "static int value_" << i << " = compute(" << i * 7 << ", \"entry " << i << "\"); // step " << i % 97
        << "\n";
  }
}

// The estimate calls of one turn: before each request the history is
// estimated, and the request's own copy of it once more for the output
// budget. The turn's history grows by one call and one result per step.
double replayEstimates(const std::vector<agent::ChatMessage>& final, bool dropMemos) {
  std::vector<agent::ChatMessage> history;
  const auto t0 = Clock::now();
  for (const agent::ChatMessage& m : final) {
    history.push_back(m);
    history.back().Tokens = agent::TokenMemo{};
    if (m.Role == "assistant" || m.Role == "user") continue;  // a step ends with its result
    if (dropMemos) {
      for (auto& h : history) h.Tokens = agent::TokenMemo{};
    }
    benchmark::DoNotOptimize(agent::EstimateHistoryTokens(history));
    std::vector<agent::ChatMessage> request = history;
    if (dropMemos) {
      for (auto& h : request) h.Tokens = agent::TokenMemo{};
    }
    benchmark::DoNotOptimize(agent::EstimateHistoryTokens(request));
  }
  return seconds(t0);
}

void BM_ReadTurnTokenShare(benchmark::State& state) {
  testing::TestHttpServer server;
  TempDir dir;
  const std::string file = dir.path + "/big.txt";
  writeBigFile(file);
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kReadSteps; ++i) {
      const std::string args = R"({"path":")" + file + R"(","offset":1,"limit":100000})";
      server.Enqueue(kCompletions, testing::CallsAnswer({{"call_" + std::to_string(i), "Read", args}}));
    }
    server.Enqueue(kCompletions, testing::TextAnswer({"done"}));
    agent::TurnOptions options;
    options.Models.Flash = agent::ModelEntry{server.Url(""), "m-flash", "key", 4'000'000, 8192, "", "", false};
    options.ModelPin = "flash";
    agent::ChatMessage user;
    user.Role = "user";
    user.Content = "read the file again and again";
    state.ResumeTiming();

    const auto t0 = Clock::now();
    agent::TurnStream turn =
        agent::StartStream(base::Context::Background(), {user}, agent::AgentMode::Auto, dir.path, options);
    agent::HistorySnapshot last;
    bool failed = false;
    while (auto m = turn.Chan->Recv()) {
      if (auto* h = std::get_if<agent::HistoryUpdateMsg>(&*m)) last = h->History;
      if (std::holds_alternative<agent::StreamErrMsg>(*m)) failed = true;
    }
    const double turnSeconds = seconds(t0);
    if (failed || !last || last->size() < 2 * kReadSteps) {
      state.SkipWithError("the turn did not run its 30 steps");
      return;
    }
    state.PauseTiming();
    const double cached = replayEstimates(*last, false);
    const double uncached = replayEstimates(*last, true);
    state.ResumeTiming();
    state.counters["turn_ms"] = turnSeconds * 1e3;
    state.counters["count_ms"] = cached * 1e3;
    state.counters["token_share"] = cached / turnSeconds;
    state.counters["uncached_count_ms"] = uncached * 1e3;
    state.counters["uncached_share"] = uncached / (turnSeconds - cached + uncached);
  }
}
BENCHMARK(BM_ReadTurnTokenShare)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
