// Child-process costs: spawn-and-wait of /bin/true, and a whole run of the
// built program printing its version (target: under 10 ms).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>

#include "base/process.h"

extern char** environ;

namespace {

using mivra::base::Capture;
using mivra::base::Context;
using mivra::base::OutputTo;
using mivra::base::SpawnOptions;

void BM_SpawnAndWaitTrue(benchmark::State& state) {
  SpawnOptions o;
  o.argv = {"/bin/true"};
  for (auto _ : state) {
    auto p = mivra::base::Spawn(o);
    if (!p.ok()) {
      state.SkipWithError(p.error().Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(p->Wait());
  }
}
BENCHMARK(BM_SpawnAndWaitTrue)->Unit(benchmark::kMicrosecond);

// Reference: bare posix_spawn and waitpid, without groups, pipes or a waiter thread.
void BM_RawPosixSpawnTrue(benchmark::State& state) {
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("posix_spawn failed");
      return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
}
BENCHMARK(BM_RawPosixSpawnTrue)->Unit(benchmark::kMicrosecond);

void BM_CaptureTrue(benchmark::State& state) {
  SpawnOptions o;
  o.argv = {"/bin/true"};
  o.output = OutputTo::kJoint;
  for (auto _ : state) benchmark::DoNotOptimize(Capture(Context::Background(), o));
}
BENCHMARK(BM_CaptureTrue)->Unit(benchmark::kMicrosecond);

// The whole program: start, print the version line, exit; output captured.
void BM_MivraVersion(benchmark::State& state) {
  SpawnOptions o;
  o.argv = {MIVRA_BINARY, "--version"};
  o.output = OutputTo::kJoint;
  double worst_ms = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto r = Capture(Context::Background(), o);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!r.ok() || !r->status.ok() || r->out.rfind("mivra ", 0) != 0) {
      state.SkipWithError("mivra --version failed");
      return;
    }
    worst_ms = std::max(worst_ms, ms);
  }
  state.counters["worst_ms"] = worst_ms;
  state.SetLabel("target: under 10 ms per run");
}
BENCHMARK(BM_MivraVersion)->Unit(benchmark::kMillisecond);

}  // namespace
