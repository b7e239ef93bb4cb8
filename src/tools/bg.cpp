#include "tools/bg.h"

#include <algorithm>
#include <thread>

#include "base/text.h"
#include "base/timer.h"

namespace mivra::tools {
namespace {

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Read by watcher threads that may still run while the program exits, so
// never destroyed.
struct TimingsCell {
  std::mutex mu;
  CommandTimings t;
};
TimingsCell& timingsCell() {
  static TimingsCell* c = new TimingsCell;
  return *c;
}

}  // namespace

void PipeDone::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

void PipeDone::Wait() const {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return closed_; });
}

bool PipeDone::WaitFor(base::Clock::duration d) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, d, [&] { return closed_; });
}

void LockedBuffer::Write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  b_.append(bytes);
  if (b_.size() <= kMaxBytes) return;
  // Keep the tail, starting at a character boundary: at most three
  // continuation bytes of a cut character are dropped with the rest.
  size_t cut = b_.size() - kMaxBytes;
  for (int i = 0; i < 3 && cut < b_.size() && isContinuationByte(b_[cut]); ++i) ++cut;
  b_.erase(0, cut);
}

std::string LockedBuffer::Drain() {
  std::lock_guard lock(mu_);
  std::string out;
  out.swap(b_);
  return out;
}

CommandTimings CurrentCommandTimings() {
  TimingsCell& c = timingsCell();
  std::lock_guard lock(c.mu);
  return c.t;
}

void SetCommandTimings(const CommandTimings& t) {
  TimingsCell& c = timingsCell();
  std::lock_guard lock(c.mu);
  c.t = t;
}

ExitResult exitResultOf(const base::ExitState& st) {
  if (st.Success()) return std::nullopt;
  return st;
}

void BgProc::MarkDone(ExitResult exit) {
  std::lock_guard lock(mu_);
  done_ = true;
  exit_ = std::move(exit);
}

bool BgProc::Done() const {
  std::lock_guard lock(mu_);
  return done_;
}

std::string BgProc::StatusLine() const {
  bool done;
  ExitResult exit;
  {
    std::lock_guard lock(mu_);
    done = done_;
    exit = exit_;
  }
  if (!done) return "[运行中] " + id_ + ",已运行 " + formatSeconds(base::Clock::now() - started_);
  if (!exit) return "[已退出] " + id_ + ",退出码 0";
  return "[已退出] " + id_ + ",退出码 " + std::to_string(exit->ExitCode());
}

BgRegistry& BgRegistry::Global() {
  // Never destroyed: watchers and removal timers may still reach it while the
  // program exits.
  static BgRegistry* r = new BgRegistry;
  return *r;
}

std::shared_ptr<BgProc> BgRegistry::Register(base::Process proc, std::shared_ptr<LockedBuffer> buf,
                                             base::Clock::time_point started) {
  std::lock_guard lock(mu_);
  std::string id = "bash_" + std::to_string(++counter_);
  // Killed under the lock, so it cannot fall between a sweep and the close.
  if (closed_) (void)proc.KillTree();
  auto entry = std::make_shared<BgProc>(id, std::move(proc), std::move(buf), started);
  table_[id] = entry;
  return entry;
}

std::shared_ptr<BgProc> BgRegistry::Find(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = table_.find(id);
  return it == table_.end() ? nullptr : it->second;
}

void BgRegistry::Remove(const std::shared_ptr<BgProc>& proc) {
  std::lock_guard lock(mu_);
  auto it = table_.find(proc->id());
  if (it != table_.end() && it->second == proc) table_.erase(it);
}

std::vector<base::Process> BgRegistry::KillAll() {
  std::vector<std::shared_ptr<BgProc>> procs;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    for (const auto& [id, p] : table_) procs.push_back(p);
  }
  std::vector<base::Process> out;
  for (const auto& p : procs) {
    if (p->Done()) continue;
    (void)p->proc().KillTree();
    out.push_back(p->proc());
  }
  return out;
}

void startWatcher(std::shared_ptr<BgProc> proc, std::optional<ExitResult> known_exit,
                  std::shared_ptr<const PipeDone> pipe_done) {
  // Detached: it ends once the process and every holder of its output have
  // ended; a process that never ends keeps it until the program exits.
  std::thread([proc = std::move(proc), known_exit = std::move(known_exit), pipe_done = std::move(pipe_done)] {
    ExitResult exit = known_exit ? *known_exit : exitResultOf(proc->proc().Wait());
    pipe_done->Wait();
    proc->MarkDone(std::move(exit));
    std::weak_ptr<BgProc> weak = proc;
    (void)base::AfterFunc(CurrentCommandTimings().removal, [weak] {
      if (auto p = weak.lock()) BgRegistry::Global().Remove(p);
    });
  }).detach();
}

std::string formatSeconds(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  const seconds rounded = duration_cast<seconds>(d + milliseconds(500));
  return base::FormatDuration(std::max(rounded, seconds::zero()));
}

}  // namespace mivra::tools
