#pragma once
// Saves the conversation's history file off the event-loop thread: a save of
// a long history costs tens of milliseconds, more than a frame. The newest
// snapshot wins; an older one still waiting is dropped, and the last one is
// written before the saver is destroyed.
//
// Threads: Save and Flush from the loop thread; the writes run on the
// saver's own thread.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/chat_message.h"
#include "session/history.h"

namespace mivra::session {
class Manager;
}

namespace mivra::tui {

std::vector<session::StoredMessage> toStored(const std::vector<agent::ChatMessage>& history);
std::vector<agent::ChatMessage> fromStored(const std::vector<session::StoredMessage>& stored);

class historySaver {
 public:
  historySaver() = default;
  ~historySaver();
  historySaver(const historySaver&) = delete;
  historySaver& operator=(const historySaver&) = delete;

  // Writes history as "history.gob" of the store's current conversation.
  void Save(std::shared_ptr<session::Manager> store, std::vector<agent::ChatMessage> history);
  // Waits until everything handed over so far is written.
  void Flush();
  // Told, on the saver's thread, the error of the first failed save after a
  // good one (a save that keeps failing is reported once, not every turn).
  void OnFailure(std::function<void(const std::string&)> report);

 private:
  struct job {
    std::shared_ptr<session::Manager> store;
    std::vector<agent::ChatMessage> history;
  };
  void run();

  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<job> pending_;  // guarded by mu_
  bool busy_ = false;           // guarded by mu_
  bool stop_ = false;           // guarded by mu_
  bool failing_ = false;        // the last save failed; guarded by mu_
  std::function<void(const std::string&)> report_;  // guarded by mu_
  std::thread thread_;          // started on the first Save
};

}  // namespace mivra::tui
