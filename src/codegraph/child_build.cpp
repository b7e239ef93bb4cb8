/*
 * Holds both sides of a graph build done in a child process. The parent starts the program with
 * the root and mode, then decodes the envelope the child wrote to stdout. The child ties its life
 * to the parent, starts the memory watchdog, walks the tree and writes the envelope to the given
 * descriptor. If the child cannot be run at all, the parent builds in its own process.
 */
#include "codegraph/child_build.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>

#include <thread>

#include "base/fd.h"
#include "base/paths.h"
#include "base/process.h"
#include "codegraph/go_precise.h"

namespace mivra::codegraph {

namespace {

base::Result<RawWalk> walkFor(const std::string& root, const std::string& mode) {
  if (mode == "precise") {
    // Without precise edges the walk below still gives a graph, with Go calls matched by name.
    if (auto edges = goPreciseCallEdges(root)) return assembleRaw(root, &*edges);
  }
  return assembleRaw(root, nullptr);
}

}  // namespace

base::Result<Assembled> inProcessBuild(const std::string& root, const std::string& mode) {
  RawWalk walk = MIVRA_TRY(walkFor(root, mode));
  return Assembled{std::make_shared<Graph>(rebuildFromRaw(std::move(walk.raw))), walk.degraded};
}

namespace {

// Resident memory of this process. The allocator's own statistics miss
// memory held by a replaced allocator (sanitizers), and resident pages are
// what runs a machine out of memory.
int64_t residentBytes() {
  FILE* f = std::fopen("/proc/self/statm", "re");
  if (!f) return 0;
  long long size = 0, resident = 0;
  const int n = std::fscanf(f, "%lld %lld", &size, &resident);
  std::fclose(f);
  // statm counts pages: 1000 resident pages of 4096 bytes give 4096000. A failed read gives 0,
  // which stays below any positive limit.
  return n == 2 ? resident * ::sysconf(_SC_PAGESIZE) : 0;
}

}  // namespace

void startMemWatchdog(int64_t limit) {
  std::thread([limit] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (residentBytes() >= limit) ::_exit(kWatchdogExitStatus);
    }
  }).detach();
}

base::Status BuildAndEncode(const std::string& root, const std::string& mode, int fd) {
  // A build outliving the session that asked for it is of no use to anyone:
  // it ends with its parent.
  const pid_t parent = getppid();
  (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A parent that died before prctl took effect would never trigger the signal; a changed parent
  // id reveals that case.
  if (getppid() != parent) return base::Error("codegraph build: parent ended");
  startMemWatchdog();
  RawWalk walk = MIVRA_TRY(walkFor(root, mode));
  return base::WriteAll(fd, EncodeEnvelope(walk.raw, walk.degraded));
}

base::Result<Assembled> buildViaSubprocess(const std::string& root, const std::string& mode) {
  auto exe = base::paths::ExecutablePath();
  if (!exe.ok()) return inProcessBuild(root, mode);
  return buildInChild(*exe, root, mode);
}

base::Result<Assembled> buildInChild(const std::string& exe, const std::string& root, const std::string& mode) {
  base::SpawnOptions opts;
  opts.argv = {exe, "__codegraph-build", root, mode};
  opts.stdin_from = base::StdinFrom::kNull;
  opts.output = base::OutputTo::kStdout;
  auto run = base::Capture(std::chrono::seconds(90), opts);
  if (!run.ok()) return inProcessBuild(root, mode);
  // A child that ran and failed is not retried in-process, where the same tree could exhaust this
  // process instead.
  if (!run->state.Success() || !run->status.ok()) {
    const base::Error cause = run->state.Success() ? run->status.error() : run->state.Err().error();
    return base::WrapAs("codegraph 子进程建图失败(疑似超内存/超时,已降级): " + cause.Message(), cause);
  }
  auto decoded = DecodeEnvelope(run->out);
  if (!decoded.ok()) {
    return base::WrapAs("codegraph 子进程结果解码失败: " + decoded.error().Message(), decoded.error());
  }
  return decoded;
}

}  // namespace mivra::codegraph
