#include "web/acceptor.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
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

// Blocking, bounded by the socket's send time-out.
bool sendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// False when the socket could not be watched: the caller closes it rather
// than leave a connection nobody will ever wake.
bool watchFor(int epoll, int fd, uint32_t events, uint64_t id) {
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = id;
  return epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &ev) == 0;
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
  for (auto& [id, w] : writing_) close(w.fd);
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
      } else if (writing_.count(id) > 0) {
        writeOut(id);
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
      if ((errno == EMFILE || errno == ENFILE) && makeRoom()) continue;
      return;
    }
    if (held() >= limits_.pending && !makeRoom()) {
      sendAnswer(fd, 503);
      close(fd);
      continue;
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

// Closes one held connection for a new one: a refused peer still sending,
// then the reader that has gone longest without taking any of its answer,
// then the peer that has waited longest without sending a whole head (a
// browser sends its request as soon as it connects). False when every held
// connection is admitted and waiting for a thread.
bool Acceptor::makeRoom() {
  if (!draining_.empty()) {
    close(draining_.begin()->second.fd);
    draining_.erase(draining_.begin());
    return true;
  }
  if (!writing_.empty()) {
    auto slowest = std::min_element(writing_.begin(), writing_.end(),
                                    [](const auto& a, const auto& b) { return a.second.progress < b.second.progress; });
    close(slowest->second.fd);
    writing_.erase(slowest);
    return true;
  }
  if (waiting_.empty()) return false;
  evictOldest();
  return true;
}

void Acceptor::evictOldest() { closeWaiting(waiting_.begin()); }

void Acceptor::readHead(uint64_t id) {
  auto it = by_id_[id];
  ssize_t n = recv(it->fd, peek_.data(), peek_.size(), MSG_PEEK | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) return closeWaiting(it);
  std::string_view data(peek_.data(), static_cast<size_t>(n));
  const HeadScan scan = ScanHead(data);
  Verdict v;
  bool empty_body = false;
  if (scan.malformed) {
    v.status = 400;
  } else if (scan.length == std::string_view::npos || scan.length > kMaxHead) {
    if (data.size() <= kMaxHead) return;  // more to come
    v.status = 431;
  } else if (auto head = ParseHead(data.substr(0, scan.length))) {
    v = admit_(*head);
    empty_body = BodyWithoutLength(*head);
  } else {
    v.status = 400;
  }
  if (!v.Serve()) return answer(it, std::move(v));
  // A request without a length has no body, where the HTTP library would
  // read one until the peer closes: it reads the head with a zero length
  // instead, and the head leaves the socket.
  if (empty_body) {
    it->relay.assign(data.substr(0, scan.length - 2)).append("Content-Length: 0\r\n\r\n");
    if (recv(it->fd, peek_.data(), scan.length, MSG_DONTWAIT) != static_cast<ssize_t>(scan.length)) {
      return closeWaiting(it);
    }
  }
  // Still watched, its next event would reach a connection already served.
  if (epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, it->fd, nullptr) != 0) return closeWaiting(it);
  ready_.push_back(*it);
  by_id_.erase(id);
  waiting_.erase(it);
}

void Acceptor::answer(std::list<Waiting>::iterator it, Verdict v) {
  Writing w{it->id, it->fd, Clock::now(), v.answer.empty() ? ClosingAnswer(v.status) : std::move(v.answer), v.body};
  by_id_.erase(it->id);
  waiting_.erase(it);
  const uint64_t id = w.id;
  writing_.emplace(id, std::move(w));
  writeOut(id);
}

// Writes what the socket takes now and waits for room for the rest; once all
// is written, what the peer still sends is read and dropped for a moment, so
// that it reads the answer instead of a reset.
void Acceptor::writeOut(uint64_t id) {
  auto it = writing_.find(id);
  Writing& w = it->second;
  const size_t total = w.head.size() + w.body.size();
  while (w.sent < total) {
    iovec iov[2];
    int parts = 0;
    if (w.sent < w.head.size()) iov[parts++] = {w.head.data() + w.sent, w.head.size() - w.sent};
    const size_t body_at = w.sent > w.head.size() ? w.sent - w.head.size() : 0;
    if (body_at < w.body.size()) iov[parts++] = {const_cast<char*>(w.body.data() + body_at), w.body.size() - body_at};
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = static_cast<size_t>(parts);
    ssize_t k = sendmsg(w.fd, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (watchFor(epoll_.Get(), w.fd, EPOLLOUT | EPOLLET, id)) return;
      k = -1;
    }
    if (k <= 0) {
      close(w.fd);
      writing_.erase(it);
      return;
    }
    w.sent += static_cast<size_t>(k);
    w.progress = Clock::now();
  }
  shutdown(w.fd, SHUT_WR);
  Waiting d{id, w.fd, Clock::now()};
  writing_.erase(it);
  draining_[id] = d;
  if (!watchFor(epoll_.Get(), d.fd, EPOLLIN | EPOLLRDHUP | EPOLLET, id)) {
    close(d.fd);
    draining_.erase(id);
    return;
  }
  drain(id);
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
  // No thread is started without its owner held: one that is going frees
  // what Serve reaches while the thread still runs.
  std::shared_ptr<void> hold = owner_.lock();
  if (!hold) return false;
  auto s = std::make_shared<Served>();
  s->id = w.id;
  s->accepted = w.accepted;
  s->watch.Reset(fcntl(w.fd, F_DUPFD_CLOEXEC, 0));
  if (!s->watch) return false;
  // The HTTP library waits with poll and then reads and writes as if
  // blocking. Once poll has said "writable", a write larger than the room
  // left blocks until a reader that stopped reads again: the send time-out
  // ends any write that makes no progress, and with it the request or stream.
  int flags = fcntl(w.fd, F_GETFL);
  if (flags >= 0) fcntl(w.fd, F_SETFL, flags & ~O_NONBLOCK);
  const auto stall = std::chrono::duration_cast<std::chrono::microseconds>(limits_.stall_limit).count();
  timeval tv{static_cast<time_t>(stall / 1000000), static_cast<suseconds_t>(stall % 1000000)};
  setsockopt(w.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  std::tie(s->ctx, s->cancel) = base::WithCancel(streams_);
  {
    std::lock_guard lock(mu_);
    served_[s->id] = s;
    ++requests_;
  }
  try {
    std::thread([this, s, fd = w.fd, relay = w.relay, hold = std::move(hold)] {
      current_ = s.get();
      if (relay.empty()) {
        serve_(fd);
      } else {
        serveRelayed(fd, relay);
      }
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

// The HTTP library serves the request from one end of a socket pair that
// holds the rewritten head, and its answer is copied to the peer as it comes.
void Acceptor::serveRelayed(int fd, const std::string& head) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    close(fd);
    return;
  }
  base::UniqueFd ours(pair[0]);
  base::UniqueFd peer(fd);
  if (send(ours.Get(), head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) {
    close(pair[1]);
    return;
  }
  std::thread copier([&] {
    char buf[16384];
    ssize_t n;
    while ((n = read(ours.Get(), buf, sizeof buf)) > 0 && sendAll(peer.Get(), buf, static_cast<size_t>(n))) {
    }
    // A peer that left ends the library's writes too.
    shutdown(ours.Get(), SHUT_RDWR);
  });
  serve_(pair[1]);  // closes pair[1] when done, which ends the copy
  copier.join();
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
  for (auto it = writing_.begin(); it != writing_.end();) {
    if (now - it->second.progress > limits_.stall_limit) {
      close(it->second.fd);
      it = writing_.erase(it);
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
  for (auto& [id, w] : writing_) close(w.fd);
  draining_.clear();
  writing_.clear();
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
