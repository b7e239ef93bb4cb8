#pragma once
// Hub: the mirror of the live session that every browser shows. It keeps one
// Snapshot current by applying Events, and fans each event out to one bounded
// queue per subscriber. A subscriber gets a deep copy of the snapshot and then
// every later event exactly once, in order.
//
// Threads: Broadcast and SetModels run on the session loop's thread only;
// Subscribe, Subscription::Cancel and SnapshotCopy on request threads. One
// mutex guards the snapshot and the subscriber list. The session loop's
// thread only applies an event and hands it over once; the hub's own thread
// offers it to every queue, so a hundred browsers cost the loop no more than
// one. Sends never wait: a browser that falls behind loses its queue, and so
// does every browser when the hub's thread itself falls a queue's worth behind.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/chan.h"
#include "web/records.h"

namespace mivra::web {

// Events are never changed once queued; every subscriber reads the same value.
using EventQueue = base::Chan<std::shared_ptr<const Event>>;
inline constexpr size_t kSubscriberQueueSlots = 512;

class Hub;

// One subscriber: its queue and the snapshot taken with it. Cancel (also run
// by the destructor) removes and closes the queue unless the hub already
// dropped it. The hub must outlive its subscriptions.
class Subscription {
 public:
  Subscription(Hub* hub, std::shared_ptr<EventQueue> queue, web::Snapshot snap)
      : hub_(hub), queue_(std::move(queue)), Snapshot(std::move(snap)) {}
  Subscription(Subscription&& o) noexcept
      : hub_(std::exchange(o.hub_, nullptr)), queue_(std::move(o.queue_)), Snapshot(std::move(o.Snapshot)) {}
  Subscription& operator=(Subscription&&) = delete;
  ~Subscription() { Cancel(); }

  EventQueue& Queue() const { return *queue_; }
  void Cancel();

 private:
  Hub* hub_;
  std::shared_ptr<EventQueue> queue_;

 public:
  web::Snapshot Snapshot;
};

class Hub {
 public:
  Hub(std::string flash, std::string pro, std::string workspace, std::string lang);
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  // Applies ev and offers it to every subscriber; a full queue is closed and dropped.
  void Broadcast(Event ev);
  // Replaces the models as given and sends a "models" event (not through the apply rules).
  void SetModels(std::string flash, std::string pro, std::string role);

  Subscription Subscribe();
  web::Snapshot SnapshotCopy() const;

  size_t SubscriberCount() const;
  // The interface language, "zh" or "en": not a secret, told even to a page without the token.
  std::string Lang() const;
  // Waits until every event broadcast before the call has been offered to
  // the queues (and full queues dropped).
  void Flush();

 private:
  friend class Subscription;
  using Clients = std::vector<std::shared_ptr<EventQueue>>;
  // One event and the subscribers it is for: those registered when it was applied.
  struct Delivery {
    std::shared_ptr<const Event> ev;
    std::shared_ptr<const Clients> to;
  };

  void unsubscribe(const std::shared_ptr<EventQueue>& q);
  // Removes q from the subscribers and closes it; false when it was not registered.
  bool removeLocked(const std::shared_ptr<EventQueue>& q);
  void sendLocked(std::shared_ptr<const Event> ev);
  void fanOut();
  void deliver(std::deque<Delivery>& batch);
  Event applyLocked(Event ev);
  void applyToolResultLocked(Event& ev);
  void appendStreamedLocked(const std::string& role, int64_t& open, const std::string& text);
  void closeOpenLocked() { openAssistant_ = openThinking_ = -1; }

  mutable std::mutex mu_;
  // Replaced whole on every change, so a delivery keeps the list it was made with.
  std::shared_ptr<const Clients> clients_ = std::make_shared<const Clients>();
  web::Snapshot snap_;
  int64_t openAssistant_ = -1;  // index in snap_.Messages receiving answer text, or -1
  int64_t openThinking_ = -1;   // index in snap_.Messages receiving reasoning text, or -1
  uint64_t toolSeq_ = 0;        // never reset: tool-call ids stay unique for the process

  // The hand-off to the hub's thread, started with the first subscriber.
  // Taken after mu_ when both are held.
  std::mutex outMu_;
  std::condition_variable outReady_;
  std::condition_variable outDone_;
  std::deque<Delivery> out_;
  uint64_t handed_ = 0;     // deliveries queued so far
  uint64_t delivered_ = 0;  // deliveries the hub's thread has finished
  bool stopping_ = false;
  std::thread fanout_;
};

}  // namespace mivra::web
