#pragma once
// The Bash commands now running in the foreground of a turn, so that an
// interrupted turn can pass the interrupt on to them. A terminal would have
// sent Ctrl+C to them as well, but each command runs in a session of its own.
// Background commands, and commands once handed over to the background, are
// not registered.
//
// Shared by every executor thread (main turn, sub-agents, workflow agents) and
// the thread that handles the interrupt; the registry's lock guards its table
// and is held while a command is signalled (a process takes no lock of ours).

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "base/process.h"

namespace mivra::tools {

class ForegroundCommands {
 public:
  static ForegroundCommands& Global();

  // One command's registration, from just before its start until Release or
  // destruction.
  class Entry {
   public:
    Entry(ForegroundCommands* owner, uint64_t key) : owner_(owner), key_(key) {}
    ~Entry() { Release(); }
    Entry(Entry&& other) noexcept : owner_(other.owner_), key_(other.key_) { other.owner_ = nullptr; }
    Entry& operator=(Entry&&) = delete;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    // The command has started. An interrupt that came while it was starting
    // is sent to it now, so none falls between the start and this call.
    void Started(const base::Process& proc);
    void Release();

   private:
    ForegroundCommands* owner_;
    uint64_t key_;
  };

  // Made before the start, so that the registration covers the whole run.
  [[nodiscard]] Entry Add();
  // SIGINT to the process group of every command registered now. Sent under
  // the lock, so a command handed over to the background in the meantime is
  // never reached.
  void Interrupt();
  // At program exit: SIGKILL to the process group of every command
  // registered now, and of every one that starts from now on. Returns the
  // processes signalled, for the caller to wait for.
  std::vector<base::Process> KillAll();

 private:
  struct Slot {
    std::optional<base::Process> proc;  // none while starting
    bool interrupted = false;           // an interrupt came while starting
  };

  void started(uint64_t key, const base::Process& proc);
  void remove(uint64_t key);

  std::mutex mu_;
  uint64_t next_ = 0;                // guarded by mu_
  std::map<uint64_t, Slot> slots_;  // guarded by mu_
  bool killed_ = false;              // guarded by mu_: KillAll was called
};

// What a turn's interrupt calls (exec's Ctrl+C; the interactive interrupt).
void InterruptForegroundCommands();

// What the program's exit calls: every foreground and background command is
// killed by process group, and waited for until each is reaped or wait has
// passed (a process stuck in the kernel is not waited for longer).
void EndAllCommands(base::Clock::duration wait);

}  // namespace mivra::tools
