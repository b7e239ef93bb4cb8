#include "web/acceptor.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>

namespace mivra::web {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kListenId = 0;
constexpr uint64_t kWakeId = 1;
constexpr auto kTick = std::chrono::milliseconds(100);
constexpr auto kDrainTime = std::chrono::seconds(2);
constexpr size_t kDrainPerEvent = 256 * 1024;

void sendAnswer(int fd, int status) {
  const std::string text = ClosingAnswer(status);
  (void)send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace

// A request handed to a serving thread. watch is a second descriptor of the
// same socket, ours alone: the HTTP library closes the one it was given when
// it likes, while this one stays valid for shutdown(2) and for watching a
// stream until the thread has finished.
struct Acceptor::Served {
  uint64_t id = 0;
  base::UniqueFd watch;
  Clock::time_point accepted;
  std::atomic<bool> arrived{false};
  bool stream = false;  // guarded by mu_
  base::Context ctx = base::Context::Background();
  base::CancelFunc cancel;
};

thread_local Acceptor::Served* Acceptor::current_ = nullptr;

AcceptLimits AcceptLimits::ForDescriptorLimit() {
  rlimit rl{};
  size_t n = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY ? rl.rlim_cur : 1024;
  AcceptLimits l;
  l.pending = std::clamp<size_t>(n / 8, 16, 1024);
  l.requests = std::clamp<size_t>(n / 32, 4, 32);
  l.streams = std::clamp<size_t>(n / 16, 4, 128);
  return l;
}

base::Result<std::unique_ptr<Acceptor>> Acceptor::Make(int listen_fd, Admit admit, Serve serve, AcceptLimits limits,
                                                       std::weak_ptr<void> owner, base::Context streams) {
  std::unique_ptr<Acceptor> a(
      new Acceptor(listen_fd, std::move(admit), std::move(serve), limits, std::move(owner), std::move(streams)));
  a->epoll_.Reset(epoll_create1(EPOLL_CLOEXEC));
  if (!a->epoll_) return base::ErrnoError("epoll", errno);
  a->wake_.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!a->wake_) return base::ErrnoError("eventfd", errno);
  int flags = fcntl(listen_fd, F_GETFL);
  if (flags < 0 || fcntl(listen_fd, F_SETFL, flags | O_NONBLOCK) < 0) return base::ErrnoError("listen socket", errno);
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLET;
  ev.data.u64 = kListenId;
  if (epoll_ctl(a->epoll_.Get(), EPOLL_CTL_ADD, listen_fd, &ev) != 0) return base::ErrnoError("epoll", errno);
  ev.events = EPOLLIN;
  ev.data.u64 = kWakeId;
  if (epoll_ctl(a->epoll_.Get(), EPOLL_CTL_ADD, a->wake_.Get(), &ev) != 0) return base::ErrnoError("epoll", errno);
  return a;
}

Acceptor::Acceptor(int listen_fd, Admit admit, Serve serve, AcceptLimits limits, std::weak_ptr<void> owner,
                   base::Context streams)
    : listen_fd_(listen_fd),
      admit_(std::move(admit)),
      serve_(std::move(serve)),
      limits_(limits),
      owner_(std::move(owner)),
      streams_(std::move(streams)),
      peek_(kMaxHead + 1) {}

Acceptor::~Acceptor() {
  for (auto& w : waiting_) close(w.fd);
  for (auto& w : ready_) close(w.fd);
  for (auto& [id, w] : draining_) close(w.fd);
}

void Acceptor::wake() {
  uint64_t one = 1;
  (void)!write(wake_.Get(), &one, sizeof one);
}

void Acceptor::Stop() {
  stop_.store(true);
  wake();
}

void Acceptor::Run() {
  epoll_event events[64];
  auto next_tick = Clock::now() + kTick;
  while (!stop_.load()) {
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_tick - Clock::now());
    int n = epoll_wait(epoll_.Get(), events, 64, static_cast<int>(std::max<int64_t>(0, wait.count())));
    for (int i = 0; i < n && !stop_.load(); ++i) {
      const uint64_t id = events[i].data.u64;
      if (id == kListenId) {
        acceptAll();
      } else if (id == kWakeId) {
        uint64_t count;
        (void)!read(wake_.Get(), &count, sizeof count);
      } else if (by_id_.count(id) > 0) {
        readHead(id);
      } else if (draining_.count(id) > 0) {
        drain(id);
      } else {
        clientLeft(id);
      }
    }
    const auto now = Clock::now();
    if (now >= next_tick) {
      tick(now);
      next_tick = now + kTick;
    }
    dispatch();
  }
}

void Acceptor::acceptAll() {
  while (true) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors: the oldest idle peer makes room, or the next tick retries.
      if ((errno == EMFILE || errno == ENFILE) && !waiting_.empty()) {
        evictOldest();
        continue;
      }
      return;
    }
    if (waiting_.size() + ready_.size() + draining_.size() >= limits_.pending && !draining_.empty()) {
      close(draining_.begin()->second.fd);
      draining_.erase(draining_.begin());
    }
    if (waiting_.size() + ready_.size() + draining_.size() >= limits_.pending) {
      if (waiting_.empty()) {
        sendAnswer(fd, 503);
        close(fd);
        continue;
      }
      evictOldest();
    }
    const uint64_t id = next_id_++;
    waiting_.push_back(Waiting{id, fd, Clock::now()});
    by_id_[id] = std::prev(waiting_.end());
    epoll_event ev{};
    // Edge-triggered: the head is only peeked at, so the data stays readable.
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    ev.data.u64 = id;
    if (epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, fd, &ev) != 0) closeWaiting(std::prev(waiting_.end()));
  }
}

void Acceptor::closeWaiting(std::list<Waiting>::iterator it) {
  close(it->fd);  // leaves the epoll set with it
  by_id_.erase(it->id);
  waiting_.erase(it);
}

// The peer that has waited longest without sending a whole head goes first:
// a browser sends its request as soon as it connects.
void Acceptor::evictOldest() { closeWaiting(waiting_.begin()); }

void Acceptor::readHead(uint64_t id) {
  auto it = by_id_[id];
  ssize_t n = recv(it->fd, peek_.data(), peek_.size(), MSG_PEEK | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) return closeWaiting(it);
  std::string_view data(peek_.data(), static_cast<size_t>(n));
  const size_t len = HeadLength(data);
  int status = 0;
  std::optional<RequestHead> head;
  if (len == std::string_view::npos || len > kMaxHead) {
    if (data.size() <= kMaxHead) return;  // more to come
    status = 431;
  } else if (!(head = ParseHead(data.substr(0, len)))) {
    status = 400;
  } else {
    status = admit_(*head);
  }
  if (status != 0) return refuse(it, status);
  // Still watched, its next event would reach a connection already served.
  if (epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, it->fd, nullptr) != 0) return closeWaiting(it);
  ready_.push_back(*it);
  by_id_.erase(id);
  waiting_.erase(it);
}

void Acceptor::refuse(std::list<Waiting>::iterator it, int status) {
  sendAnswer(it->fd, status);
  shutdown(it->fd, SHUT_WR);
  Waiting w = *it;
  w.accepted = Clock::now();
  by_id_.erase(it->id);
  waiting_.erase(it);
  draining_[w.id] = w;
  drain(w.id);
}

void Acceptor::drain(uint64_t id) {
  auto it = draining_.find(id);
  // Into one scratch buffer and dropped: draining costs no memory.
  for (size_t total = 0; total < kDrainPerEvent;) {
    ssize_t n = recv(it->second.fd, peek_.data(), peek_.size(), MSG_DONTWAIT);
    if (n > 0) {
      total += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    // The peer finished or failed.
    close(it->second.fd);
    draining_.erase(it);
    return;
  }
  // A peer that keeps sending is read again on its next data, or dropped when its moment is up.
}

void Acceptor::dispatch() {
  while (!ready_.empty()) {
    {
      std::lock_guard lock(mu_);
      if (requests_ >= limits_.requests) return;
    }
    Waiting w = ready_.front();
    ready_.pop_front();
    if (!startServing(w)) close(w.fd);
  }
}

bool Acceptor::startServing(const Waiting& w) {
  auto s = std::make_shared<Served>();
  s->id = w.id;
  s->accepted = w.accepted;
  s->watch.Reset(fcntl(w.fd, F_DUPFD_CLOEXEC, 0));
  if (!s->watch) return false;
  // The HTTP library waits with poll and then reads and writes as if blocking.
  int flags = fcntl(w.fd, F_GETFL);
  if (flags >= 0) fcntl(w.fd, F_SETFL, flags & ~O_NONBLOCK);
  std::tie(s->ctx, s->cancel) = base::WithCancel(streams_);
  {
    std::lock_guard lock(mu_);
    served_[s->id] = s;
    ++requests_;
  }
  try {
    std::thread([this, s, fd = w.fd, hold = owner_.lock()] {
      current_ = s.get();
      serve_(fd);
      current_ = nullptr;
      finished(s);
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(mu_);
    served_.erase(s->id);
    --requests_;
    return false;
  }
  return true;
}

void Acceptor::finished(const std::shared_ptr<Served>& s) {
  s->cancel();
  {
    std::lock_guard lock(mu_);
    served_.erase(s->id);
    if (s->stream) {
      --streams_open_;
    } else {
      --requests_;
    }
    s->watch.Reset();  // under mu_: the loop never shuts down a descriptor number reused meanwhile
  }
  idle_.notify_all();
  wake();
}

void Acceptor::tick(Clock::time_point now) {
  while (!waiting_.empty() && now - waiting_.front().accepted > limits_.head_deadline) evictOldest();
  for (auto it = draining_.begin(); it != draining_.end();) {
    if (now - it->second.accepted > kDrainTime) {
      close(it->second.fd);
      it = draining_.erase(it);
    } else {
      ++it;
    }
  }
  while (!ready_.empty() && now - ready_.front().accepted > limits_.request_deadline) {
    close(ready_.front().fd);
    ready_.pop_front();
  }
  {
    // A body that trickles in is cut off where the request's time ends.
    std::lock_guard lock(mu_);
    for (auto& [id, s] : served_) {
      if (!s->arrived.load() && now - s->accepted > limits_.request_deadline) shutdown(s->watch.Get(), SHUT_RDWR);
    }
  }
  acceptAll();  // retries after running out of descriptors
}

void Acceptor::clientLeft(uint64_t id) {
  std::lock_guard lock(mu_);
  auto it = served_.find(id);
  if (it == served_.end()) return;
  // A watch that cannot be removed fires until its descriptor closes: shut
  // the connection so that its serving thread ends and closes it soon.
  if (epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, it->second->watch.Get(), nullptr) != 0) {
    shutdown(it->second->watch.Get(), SHUT_RDWR);
  }
  it->second->cancel();
}

void Acceptor::Drop(std::chrono::milliseconds grace) {
  for (auto& w : waiting_) close(w.fd);
  for (auto& w : ready_) close(w.fd);
  for (auto& [id, w] : draining_) close(w.fd);
  draining_.clear();
  waiting_.clear();
  by_id_.clear();
  ready_.clear();
  std::unique_lock lock(mu_);
  for (auto& [id, s] : served_) {
    s->cancel();
    shutdown(s->watch.Get(), SHUT_RDWR);
  }
  idle_.wait_for(lock, grace, [this] { return served_.empty(); });
}

void Acceptor::Arrived() {
  if (current_ != nullptr) current_->arrived.store(true);
}

std::optional<base::Context> Acceptor::BeginStream() {
  Served* s = current_;
  if (s == nullptr) return std::nullopt;
  std::lock_guard lock(mu_);
  if (streams_open_ >= limits_.streams) return std::nullopt;
  // The client of a stream sends nothing more; a hang-up is all there is to
  // see. A stream whose hang-up cannot be watched would hold its slot after
  // the client left: it is refused like one over the limit.
  epoll_event ev{};
  ev.events = EPOLLRDHUP;
  ev.data.u64 = s->id;
  if (epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, s->watch.Get(), &ev) != 0) return std::nullopt;
  s->stream = true;
  --requests_;
  ++streams_open_;
  wake();  // a request thread is free again
  return s->ctx;
}

}  // namespace mivra::web
