// The hub's own thread: it takes the events the session loop handed over, in
// batches, and offers each batch to every queue with one lock and one wake-up.

#include "web/hub.h"

namespace mivra::web {

Hub::~Hub() {
  {
    std::lock_guard out(outMu_);
    stopping_ = true;
  }
  outReady_.notify_one();
  if (fanout_.joinable()) fanout_.join();
}

void Hub::Flush() {
  std::unique_lock out(outMu_);
  const uint64_t target = handed_;
  outDone_.wait(out, [&] { return delivered_ >= target; });
}

void Hub::fanOut() {
  std::unique_lock out(outMu_);
  for (;;) {
    outReady_.wait(out, [&] { return stopping_ || !out_.empty(); });
    if (out_.empty()) return;
    std::deque<Delivery> batch;
    batch.swap(out_);
    out.unlock();
    deliver(batch);
    out.lock();
    delivered_ += batch.size();
    outDone_.notify_all();
  }
}

void Hub::deliver(std::deque<Delivery>& batch) {
  std::vector<std::shared_ptr<const Event>> events;
  std::vector<std::shared_ptr<EventQueue>> dropped;
  // Consecutive deliveries for the same subscribers go out together.
  for (size_t i = 0; i < batch.size();) {
    const std::shared_ptr<const Clients>& to = batch[i].to;
    events.clear();
    for (; i < batch.size() && batch[i].to == to; ++i) events.push_back(std::move(batch[i].ev));
    for (const auto& q : *to) {
      if (q->TrySendMany(events.begin(), events.end()) == events.size()) continue;
      // Full (or cancelled meanwhile): closed at once, so that no later event
      // lands behind the gap; the reader finishes what it holds, then its
      // browser reconnects.
      q->Close();
      dropped.push_back(q);
    }
  }
  if (dropped.empty()) return;
  std::lock_guard lock(mu_);
  for (const auto& q : dropped) (void)removeLocked(q);
}

}  // namespace mivra::web
