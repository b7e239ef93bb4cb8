// Intake of a streamed answer: one-character pieces from the loopback model
// endpoint through the real model client, the turn channel and the session's
// reader into the running event loop (headless, frames drawn to /dev/null),
// as fast as the endpoint can send them: either the whole answer in one
// write (what a fast endpoint's buffering amounts to), or each event in a
// write of its own (a model that sends as it generates).
//   - pieces_per_s: answer characters taken in per second, from Enter to the
//     turn's end (the target is at least 20,000);
//   - reads: turn messages the loop received (waiting pieces are joined);
//   - threads_peak: the most threads the process had at a turn message.
// And the end of a long answer (20 MiB in 64-byte pieces, one write): the
// seconds until exec's reading of the turn has taken it all, and until the
// session's loop has (frames left empty: the intake alone, not drawing).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/turn_loop.h"
#include "tests/support/headless_turn.h"
#include "tests/support/http_server.h"
#include "tests/support/model_script.h"
#include "tui/exec_stream.h"

namespace {

using namespace mivra;

// Lines of 79 characters and a blank line after each: short closed blocks,
// so drawing stays cheap and the figure is the intake's.
std::vector<std::string> onePieceEach(size_t n) {
  std::vector<std::string> pieces;
  pieces.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t col = i % 81;
    pieces.emplace_back(col < 79 ? std::string(1, static_cast<char>('a' + i % 26)) : std::string("\n"));
  }
  return pieces;
}

// The scripted answer with all its events in one write.
testing::Answer inOneWrite(testing::Answer a) {
  std::string all;
  for (const testing::Step& s : a.stream) all += s.data;
  a.stream = {testing::Step::Send(std::move(all))};
  return a;
}

void BM_IntakeOneCharacterPieces(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  testing::TestHttpServer server;
  const bool oneWrite = state.range(1) == 0;
  testing::Answer answer = testing::TextAnswer(onePieceEach(n));
  server.Route(testing::kCompletions, oneWrite ? inOneWrite(std::move(answer)) : std::move(answer));
  const std::string dir = std::filesystem::temp_directory_path() / ("mivra-intake-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  testing::HeadlessTurn turn;
  for (auto _ : state) turn = testing::RunHeadlessTurn(server.Url(""), dir);
  std::filesystem::remove_all(dir);
  if (!turn.error.empty()) {
    state.SkipWithError(turn.error.c_str());
    return;
  }
  if (turn.answer_bytes != n) {
    state.SkipWithError(("received " + std::to_string(turn.answer_bytes) + " of the pieces").c_str());
    return;
  }
  state.SetLabel(oneWrite ? "one write" : "a write per event");
  state.counters["pieces"] = static_cast<double>(n);
  state.counters["seconds"] = turn.seconds;
  state.counters["pieces_per_s"] = static_cast<double>(n) / turn.seconds;
  state.counters["reads"] = turn.reads;
  state.counters["threads_peak"] = turn.peak_threads;
}
BENCHMARK(BM_IntakeOneCharacterPieces)
    ->Args({50000, 0})
    ->Args({50000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Seconds until exec's reading of a turn answered by base_url has ended it.
double execSeconds(const std::string& baseURL, const std::string& dir, std::string& error) {
  agent::TurnOptions opts;
  opts.Models.Flash.Model = "m-flash";
  opts.Models.Flash.BaseURL = baseURL;
  opts.Models.Flash.APIKey = "k";
  std::FILE* sink = std::fopen("/dev/null", "w");
  const auto t0 = std::chrono::steady_clock::now();
  agent::TurnStream turn = agent::StartStream(base::Context::Background(), {{.Role = "user", .Content = "go"}},
                                              agent::AgentMode::Auto, dir, opts);
  std::optional<base::Error> err = tui::drainExecStream(*turn.Chan, sink);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::fclose(sink);
  if (err) error = err->Message();
  return s;
}

void BM_LongAnswerEnd(benchmark::State& state) {
  const bool exec = state.range(0) == 0;
  std::vector<std::string> pieces(20 << 14, std::string(63, 'x') + "\n");  // 20 MiB
  testing::TestHttpServer server;
  server.Route(testing::kCompletions, inOneWrite(testing::TextAnswer(std::move(pieces))));
  const std::string dir = std::filesystem::temp_directory_path() / ("mivra-long-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  double seconds = 0;
  std::string error;
  for (auto _ : state) {
    if (exec) {
      seconds = execSeconds(server.Url(""), dir, error);
    } else {
      testing::HeadlessTurn turn = testing::RunHeadlessTurn(server.Url(""), dir, false);
      seconds = turn.seconds;
      error = turn.error;
      if (error.empty() && turn.answer_bytes != (20u << 20)) error = "the answer did not arrive whole";
    }
  }
  std::filesystem::remove_all(dir);
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  state.SetLabel(exec ? "exec" : "session");
  state.counters["seconds"] = seconds;
  state.counters["MiB_per_s"] = 20 / seconds;
}
BENCHMARK(BM_LongAnswerEnd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
