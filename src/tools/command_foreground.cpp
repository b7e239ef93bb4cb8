/*
 * Tracks running foreground commands so that another thread can interrupt or kill them. An
 * executor calls Add before it starts the process, Started once it has one, and Release at the
 * end; a request that lands between the first two is remembered and delivered by Started.
 * EndAllCommands also takes in the background commands, and waits only after KillAll has dropped
 * this registry's lock, so executors can still release their entries.
 */
#include "tools/command_foreground.h"

#include <algorithm>

#include "tools/bg.h"

namespace mivra::tools {

ForegroundCommands& ForegroundCommands::Global() {
  // Never destroyed: an executor may still release its entry while the program exits.
  static ForegroundCommands* r = new ForegroundCommands;
  return *r;
}

void ForegroundCommands::Entry::Started(const base::Process& proc) {
  if (owner_ != nullptr) owner_->started(key_, proc);
}

void ForegroundCommands::Entry::Release() {
  if (owner_ == nullptr) return;
  // remove waits for the lock, so no Interrupt or KillAll can signal this entry once Release
  // returns. Clearing owner_ afterwards makes a second Release, such as the destructor's, do
  // nothing.
  owner_->remove(key_);
  owner_ = nullptr;
}

ForegroundCommands::Entry ForegroundCommands::Add() {
  std::lock_guard lock(mu_);
  const uint64_t key = ++next_;
  slots_.emplace(key, Slot{});
  return Entry(this, key);
}

void ForegroundCommands::started(uint64_t key, const base::Process& proc) {
  std::lock_guard lock(mu_);
  auto it = slots_.find(key);
  if (it == slots_.end()) return;
  it->second.proc = proc;
  // killed_ is never reset, so a command added after KillAll is killed here too.
  if (killed_) {
    (void)proc.KillTree();
  } else if (it->second.interrupted) {
    (void)proc.InterruptTree();
  }
}

void ForegroundCommands::remove(uint64_t key) {
  std::lock_guard lock(mu_);
  slots_.erase(key);
}

void ForegroundCommands::Interrupt() {
  std::lock_guard lock(mu_);
  for (auto& [key, slot] : slots_) {
    if (!slot.proc) {
      slot.interrupted = true;
      continue;
    }
    // A command that is gone or cannot be signalled has nothing left to stop.
    (void)slot.proc->InterruptTree();
  }
}

std::vector<base::Process> ForegroundCommands::KillAll() {
  std::lock_guard lock(mu_);
  killed_ = true;
  std::vector<base::Process> out;
  for (auto& [key, slot] : slots_) {
    if (!slot.proc) continue;  // killed by started()
    (void)slot.proc->KillTree();
    out.push_back(*slot.proc);
  }
  return out;
}

void InterruptForegroundCommands() { ForegroundCommands::Global().Interrupt(); }

void EndAllCommands(base::Clock::duration wait) {
  std::vector<base::Process> procs = ForegroundCommands::Global().KillAll();
  for (base::Process& p : BgRegistry::Global().KillAll()) procs.push_back(std::move(p));
  // One deadline covers all processes: with a wait of 2 s, if the first takes 1.5 s, the second
  // gets at most 0.5 s. Later ones get zero, never a negative wait.
  const auto deadline = base::Clock::now() + wait;
  for (const base::Process& p : procs) {
    (void)p.WaitFor(std::max(deadline - base::Clock::now(), base::Clock::duration::zero()));
  }
}

}  // namespace mivra::tools
