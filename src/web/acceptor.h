#pragma once
// The panel's connections, held cheaply until a request has arrived whole.
//
// One thread accepts and watches every connection that has not yet sent a
// complete header block, with no thread of its own and under a deadline, and
// decides from that head alone (AdmitHead) whether the request is served: a
// peer without the token never gets a thread or has a byte of its body read.
// Refusals and the page's own files are answered from this thread too, with
// writes that never wait on the peer. An admitted request is served on a
// thread of its own, bounded in number; event streams are counted apart,
// watched for their client leaving, and dropped when their client stops
// reading.
// Nothing here ever waits on a peer while stopping: Drop shuts every socket
// down and gives the serving threads a short grace, never more.
//
// Threads: Run on the listener's thread; Stop from any thread; Drop after Run
// has returned; Arrived and BeginStream from a serving thread, inside Serve.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/context.h"
#include "base/fd.h"
#include "base/result.h"
#include "web/request_head.h"

namespace mivra::web {

struct AcceptLimits {
  size_t pending = 1024;   // connections whose request has not been handed to a thread
  size_t requests = 32;    // requests served at once, streams apart
  size_t streams = 128;    // open event streams
  std::chrono::milliseconds head_deadline{5000};      // from accept to a whole header block
  std::chrono::milliseconds request_deadline{10000};  // from accept to a whole request, body included
  // A write that makes no progress for this long is given up: an answer
  // written from the accepting thread, a served answer, an event stream.
  std::chrono::milliseconds stall_limit{5000};
  // Limits that leave most of the process's descriptors to the rest of the
  // program, whatever peers do: a connection served holds two.
  static AcceptLimits ForDescriptorLimit();
};

class Acceptor {
 public:
  using Admit = std::function<Verdict(const RequestHead&)>;
  // Reads one request from the descriptor, answers it and closes it.
  using Serve = std::function<void(int fd)>;

  // listen_fd stays the caller's. owner is held by every serving thread, so
  // what Serve reaches outlives the threads that Drop does not wait for; once
  // owner is going, no request is served.
  static base::Result<std::unique_ptr<Acceptor>> Make(int listen_fd, Admit admit, Serve serve, AcceptLimits limits,
                                                      std::weak_ptr<void> owner, base::Context streams);
  ~Acceptor();
  Acceptor(const Acceptor&) = delete;
  Acceptor& operator=(const Acceptor&) = delete;

  // Accepts and watches connections until Stop.
  void Run();
  void Stop();
  // Closes every connection not yet served, shuts down the sockets of those
  // being served (ending their reads, writes and streams) and waits at most
  // grace for their threads to finish.
  void Drop(std::chrono::milliseconds grace);

  // The serving thread's request has arrived whole: its deadline is off.
  void Arrived();
  // Makes the serving thread's request an event stream; its context ends
  // when the client leaves or the panel closes. nullopt when streams are at
  // their limit (or outside a serving thread).
  std::optional<base::Context> BeginStream();

 private:
  struct Waiting {
    uint64_t id;
    int fd;
    std::chrono::steady_clock::time_point accepted;
    // Set for a request sent without a length: its head, read off the
    // socket and given "Content-Length: 0", for the HTTP library to read.
    std::string relay = {};
  };
  // An answer being written from the loop thread.
  struct Writing {
    uint64_t id;
    int fd;
    std::chrono::steady_clock::time_point progress;  // of the last write that sent something
    std::string head;
    std::string_view body;
    size_t sent = 0;
  };
  struct Served;
  static thread_local Served* current_;  // the serving thread's request

  Acceptor(int listen_fd, Admit admit, Serve serve, AcceptLimits limits, std::weak_ptr<void> owner,
           base::Context streams);
  void acceptAll();
  void readHead(uint64_t id);
  void closeWaiting(std::list<Waiting>::iterator it);
  void answer(std::list<Waiting>::iterator it, Verdict v);
  void writeOut(uint64_t id);
  void drain(uint64_t id);
  size_t held() const { return waiting_.size() + ready_.size() + draining_.size() + writing_.size(); }
  bool makeRoom();
  void evictOldest();
  void dispatch();
  bool startServing(const Waiting& w);
  void serveRelayed(int fd, const std::string& head);
  void finished(const std::shared_ptr<Served>& s);
  void tick(std::chrono::steady_clock::time_point now);
  void clientLeft(uint64_t id);
  void wake();

  const int listen_fd_;
  const Admit admit_;
  const Serve serve_;
  const AcceptLimits limits_;
  const std::weak_ptr<void> owner_;
  const base::Context streams_;
  base::UniqueFd epoll_;
  base::UniqueFd wake_;  // an eventfd
  std::atomic<bool> stop_{false};
  uint64_t next_id_ = 2;  // 0 and 1 name the listening socket and the wake-up

  // The loop thread's own.
  std::list<Waiting> waiting_;  // oldest first
  std::unordered_map<uint64_t, std::list<Waiting>::iterator> by_id_;
  std::deque<Waiting> ready_;  // admitted, waiting for a free thread
  // Refused and answered: what the peer still sends is read and dropped for
  // a moment, so that it reads the answer instead of a reset.
  std::unordered_map<uint64_t, Waiting> draining_;
  std::unordered_map<uint64_t, Writing> writing_;
  std::vector<char> peek_;

  std::mutex mu_;  // guards served_ and the counts; never held across a blocking call
  std::condition_variable idle_;
  std::unordered_map<uint64_t, std::shared_ptr<Served>> served_;
  size_t requests_ = 0;
  size_t streams_open_ = 0;
};

}  // namespace mivra::web
