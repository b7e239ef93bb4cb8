#pragma once
// A task queue for cpp-httplib that runs every connection on a thread of its
// own, so a long event stream never holds up other requests. Finished threads
// are joined as new connections arrive; shutdown joins the rest.
// httplib calls enqueue and shutdown from its listening thread only.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>

#include <httplib.h>

namespace mivra::web {

class ConnectionThreads : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override;
  void shutdown() override;

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reap();

  std::list<Worker> workers_;
};

}  // namespace mivra::web
