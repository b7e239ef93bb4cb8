/*
 * Runs each task on a new thread that raises a shared flag as its last step, so reap joins only
 * threads about to end.
 */
#include "web/connection_threads.h"

namespace mivra::web {

void ConnectionThreads::enqueue(std::function<void()> fn) {
  reap();
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread t([fn = std::move(fn), done] {
    fn();
    done->store(true);
  });
  workers_.push_back(Worker{std::move(t), std::move(done)});
}

void ConnectionThreads::shutdown() {
  // Waits for unfinished tasks too, however long they run.
  for (auto& w : workers_) w.thread.join();
  workers_.clear();
}

void ConnectionThreads::reap() {
  workers_.remove_if([](Worker& w) {
    if (!w.done->load()) return false;
    w.thread.join();
    return true;
  });
}

}  // namespace mivra::web
