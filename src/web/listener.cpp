#include "web/listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <httplib.h>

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

}  // namespace

base::Result<std::shared_ptr<Listener>> Listener::Open(const std::string& host, int port, Handler handler,
                                                       Admit admit) {
  std::shared_ptr<Listener> l(new Listener());
  l->http_ = MIVRA_TRY(NewHttpServer());
  auto& http = *l->http_;
  // A request reaches the library only once its head is complete, and the
  // Acceptor cuts off a body that does not arrive in time.
  http.set_read_timeout(10, 0);
  http.set_write_timeout(5, 0);
  // One request per connection: the next one's head is the Acceptor's to read.
  http.set_keep_alive_max_count(1);
  http.set_payload_max_length(kMaxBody);
  // httplib's default is SO_REUSEPORT, with which a second process can bind
  // the panel's port and take a share of its connections, and listening on a
  // port that is already in use "succeeds". Reusing TIME_WAIT ports is enough.
  // The last socket it is called for is the one bound.
  int* listen_fd = &l->listen_fd_;
  http.set_socket_options([listen_fd](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    *listen_fd = sock;
  });
  l->handler_ = std::move(handler);
  l->admit_ = std::move(admit);
  Listener* self = l.get();
  auto route = [self](const httplib::Request& req, httplib::Response& res) {
    self->acceptor_->Arrived();
    self->handler_(*self, req, res);
  };
  // One catch-all: the routing rules (wrong methods, unknown paths) are ours.
  http.Get(".*", route).Post(".*", route).Put(".*", route).Patch(".*", route).Delete(".*", route);
  http.Options(".*", route);
  errno = 0;
  if (port == 0) {
    l->port_ = http.bind_to_any_port(host);
  } else {
    l->port_ = http.bind_to_port(host, port) ? port : -1;
  }
  if (l->port_ < 0) {
    const std::string ctx = "listen tcp " + listenAddress(host, port);
    return errno != 0 ? base::ErrnoError(ctx, errno) : base::Error(ctx + ": cannot bind");
  }
  l->bound_ = true;
  // The library listens with a backlog of 5; listening again only raises it.
  if (listen(l->listen_fd_, kBacklog) != 0) return base::ErrnoError("listen " + listenAddress(host, port), errno);
  httplib::Server* server = l->http_.get();
  l->acceptor_ = MIVRA_TRY(Acceptor::Make(
      l->listen_fd_, [self](const RequestHead& head) { return self->admit_(*self, head); },
      [server](int fd) { ServeSocket(*server, fd); }, AcceptLimits::ForDescriptorLimit(),
      l->weak_from_this(), l->streams_));
  l->allowed_hosts_.push_back(host);
  l->any_host_ = isWildcard(host);
  if (l->any_host_) l->allowed_hosts_.push_back(LocalIP());
  return l;
}

Listener::Listener() : streams_(base::Context::Background()), ended_(base::Context::Background()) {
  std::tie(streams_, end_streams_) = base::WithCancel(base::Context::Background());
  std::tie(ended_, mark_ended_) = base::WithCancel(base::Context::Background());
}

Listener::~Listener() { Shutdown(); }

std::optional<base::Context> Listener::BeginStream() { return acceptor_->BeginStream(); }

void Listener::Start() {
  if (thread_.joinable() || stopping_.load()) return;
  thread_ = std::thread([this] {
    acceptor_->Run();
    mark_ended_();
  });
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
