// Child-process costs: spawn-and-wait of /bin/true, and a whole run of the
// built program printing its version (target: under 10 ms, and at most 1.2x
// /bin/true run in turn with it).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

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

// Milliseconds of one bare posix_spawn and wait, output to /dev/null; < 0 on failure.
double spawnMs(const char* path, const char* arg, const posix_spawn_file_actions_t* fa) {
  char* argv[] = {const_cast<char*>(path), const_cast<char*>(arg), nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, path, fa, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The version run against /bin/true, the two alternating so that both see the
// same load of a shared machine; the ratio is of the medians.
void BM_VersionVsTrue(benchmark::State& state) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    const double t = spawnMs("/bin/true", nullptr, &fa);
    const double m = spawnMs(MIVRA_BINARY, "--version", &fa);
    if (t < 0 || m < 0) {
      state.SkipWithError("spawn failed");
      break;
    }
    theirs.push_back(t);
    ours.push_back(m);
  }
  posix_spawn_file_actions_destroy(&fa);
  if (ours.empty()) return;
  state.counters["version_ms"] = median(ours);
  state.counters["true_ms"] = median(theirs);
  state.counters["ratio"] = median(ours) / median(theirs);
  state.SetLabel("target: ratio at most 1.2");
}
BENCHMARK(BM_VersionVsTrue)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
