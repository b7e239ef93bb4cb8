// The end of starting processes, and the sweep that ends every process the
// program left: the two halves of an exit that leaves nothing behind.

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"
#include "base/process_gate.h"

namespace mivra::base {

namespace {

// Spawns hold it shared across their start; the exit takes it once,
// exclusively, to close the gate. Never destroyed: threads may still start
// processes while the program exits.
struct StartGate {
  std::shared_mutex mu;
  bool closed = false;  // guarded by mu
  std::atomic<bool> used{false};  // a start passed the gate
};

StartGate& startGate() {
  static StartGate* g = new StartGate;
  return *g;
}

struct ProcEntry {
  char state = 0;  // 'Z' once dead and waiting to be reaped
  pid_t pid = 0;
  pid_t ppid = 0;
  pid_t pgid = 0;
};

// pid, parent and group from /proc/<pid>/stat; the command name in
// parentheses may hold spaces and parentheses of its own.
bool readStat(pid_t pid, ProcEntry& out) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::FILE* f = std::fopen(path, "re");
  if (f == nullptr) return false;
  char buf[1024];
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  const char* close = std::strrchr(buf, ')');
  if (close == nullptr) return false;
  char state = 0;
  int ppid = 0, pgid = 0;
  if (std::sscanf(close + 1, " %c %d %d", &state, &ppid, &pgid) != 3) return false;
  out = {state, pid, static_cast<pid_t>(ppid), static_cast<pid_t>(pgid)};
  return true;
}

std::vector<ProcEntry> allProcesses() {
  std::vector<ProcEntry> out;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return out;
  while (const dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || pid <= 0) continue;
    ProcEntry p;
    if (readStat(static_cast<pid_t>(pid), p)) out.push_back(p);
  }
  ::closedir(dir);
  return out;
}

bool outlivesProgram(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::string var;
  while (std::getline(in, var, '\0')) {
    if (var == kOutlivesProgramMarker) return true;
  }
  return false;
}

// One pass: kills what descends from self now; true when anything was found.
bool killDescendantsOnce() {
  const pid_t self = ::getpid();
  const pid_t ownGroup = ::getpgrp();
  std::multimap<pid_t, ProcEntry> children;
  for (const ProcEntry& p : allProcesses()) children.emplace(p.ppid, p);
  std::vector<pid_t> todo{self};
  bool found = false;
  while (!todo.empty()) {
    const pid_t parent = todo.back();
    todo.pop_back();
    auto [from, to] = children.equal_range(parent);
    for (auto it = from; it != to; ++it) {
      const ProcEntry& p = it->second;
      if (p.state == 'Z' || outlivesProgram(p.pid)) continue;
      found = true;
      if (p.pgid > 1 && p.pgid != ownGroup) ::kill(-p.pgid, SIGKILL);
      ::kill(p.pid, SIGKILL);
      todo.push_back(p.pid);
    }
  }
  return found;
}

}  // namespace

std::shared_lock<std::shared_mutex> EnterStartGate(bool forExit, bool& refused) {
  StartGate& g = startGate();
  std::shared_lock lock(g.mu);
  refused = g.closed && !forExit;
  if (!refused) g.used.store(true, std::memory_order_relaxed);
  return lock;
}

void StopStartingProcesses() {
  StartGate& g = startGate();
  std::unique_lock lock(g.mu);
  g.closed = true;
}

bool AnyProcessStarted() {
  StartGate& g = startGate();
  // Under the lock: a start under way has passed the gate already.
  std::unique_lock lock(g.mu);
  return g.used.load(std::memory_order_relaxed);
}

void KillDescendants(Clock::duration bound) {
  const auto until = Clock::now() + bound;
  // A killed parent's children are re-parented (to init, or to a subreaper)
  // only once it is gone: passes repeat until one finds nothing.
  while (killDescendantsOnce() && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace mivra::base
