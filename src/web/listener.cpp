#include "web/listener.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <httplib.h>

#include "base/fd.h"
#include "web/acceptor.h"
#include "web/httplib_lazy.h"
#include "web/local_ip.h"

namespace mivra::web {

namespace {

// A burst of connections (a page loading its files, a browser opening
// several at once) waits in the kernel instead of being refused.
constexpr int kBacklog = 1024;
// How long Shutdown lets serving threads finish once their sockets are shut.
constexpr auto kShutdownGrace = std::chrono::milliseconds(500);

bool isWildcard(const std::string& host) { return host == "0.0.0.0" || host == "::"; }

std::string listenAddress(const std::string& host, int port) {
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return h + ":" + std::to_string(port);
}

// The listening socket, bound and listening on host:port (0: any free port).
base::Result<int> bindListening(const std::string& host, int port) {
  const std::string ctx = "listen tcp " + listenAddress(host, port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0) {
    return base::Error(ctx + ": " + gai_strerror(rc));
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
  int err = 0;
  for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    base::UniqueFd sock(socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
    if (!sock.Valid()) {
      err = errno;
      continue;
    }
    // Reusing TIME_WAIT ports is enough: with SO_REUSEPORT a second process
    // could bind the panel's port and take a share of its connections.
    int yes = 1;
    setsockopt(sock.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(sock.Get(), ai->ai_addr, ai->ai_addrlen) == 0 && listen(sock.Get(), kBacklog) == 0) {
      return sock.Release();
    }
    err = errno;
  }
  return err != 0 ? base::ErrnoError(ctx, err) : base::Error(ctx + ": cannot bind");
}

int boundPort(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in*>(&addr)->sin_port);
}

}  // namespace

// The socket is bound here, the HTTP library only opened by Start: a session
// has its panel's address at once, and loads the library (with its TLS stack
// and its own C++ runtime) off the path to its first frame.
base::Result<std::shared_ptr<Listener>> Listener::Open(const std::string& host, int port, Handler handler,
                                                       Admit admit) {
  std::shared_ptr<Listener> l(new Listener());
  l->listen_fd_ = MIVRA_TRY(bindListening(host, port));
  l->bound_ = true;
  l->port_ = port != 0 ? port : boundPort(l->listen_fd_);
  if (l->port_ <= 0) return base::ErrnoError("listen tcp " + listenAddress(host, port), errno);
  l->handler_ = std::move(handler);
  l->admit_ = std::move(admit);
  Listener* self = l.get();
  l->acceptor_ = MIVRA_TRY(Acceptor::Make(
      l->listen_fd_, [self](const RequestHead& head) { return self->admit_(*self, head); },
      [self](int fd) { ServeSocket(*self->http_, fd); }, AcceptLimits::ForDescriptorLimit(), l->weak_from_this(),
      l->streams_));
  l->allowed_hosts_.push_back(host);
  l->any_host_ = isWildcard(host);
  if (l->any_host_) l->allowed_hosts_.push_back(LocalIP());
  return l;
}

base::Status Listener::openHttp() {
  http_ = MIVRA_TRY(NewHttpServer());
  auto& http = *http_;
  SetListeningSocket(http, listen_fd_);
  // A request reaches the library only once its head is complete, and the
  // Acceptor cuts off a body that does not arrive in time.
  http.set_read_timeout(10, 0);
  http.set_write_timeout(5, 0);
  // One request per connection: the next one's head is the Acceptor's to read.
  http.set_keep_alive_max_count(1);
  http.set_payload_max_length(kMaxBody);
  auto route = [this](const httplib::Request& req, httplib::Response& res) {
    acceptor_->Arrived();
    handler_(*this, req, res);
  };
  // One catch-all: the routing rules (wrong methods, unknown paths) are ours.
  http.Get(".*", route).Post(".*", route).Put(".*", route).Patch(".*", route).Delete(".*", route);
  http.Options(".*", route);
  return base::Ok();
}

Listener::Listener() : streams_(base::Context::Background()), ended_(base::Context::Background()) {
  std::tie(streams_, end_streams_) = base::WithCancel(base::Context::Background());
  std::tie(ended_, mark_ended_) = base::WithCancel(base::Context::Background());
}

Listener::~Listener() { Shutdown(); }

std::optional<base::Context> Listener::BeginStream() { return acceptor_->BeginStream(); }

base::Status Listener::Start() {
  if (thread_.joinable() || stopping_.load()) return base::Ok();
  if (!http_) MIVRA_TRY(openHttp());
  thread_ = std::thread([this] {
    acceptor_->Run();
    mark_ended_();
  });
  return base::Ok();
}

base::Status Listener::Wait() const {
  ended_.Wait();
  return base::Ok();
}

void Listener::Shutdown() {
  if (!bound_ || stopping_.exchange(true)) return;
  end_streams_();
  if (acceptor_) acceptor_->Stop();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  mark_ended_();
  // The library never closes a socket it bound but did not serve on itself.
  close(listen_fd_);
  if (acceptor_) acceptor_->Drop(kShutdownGrace);
}

}  // namespace mivra::web
