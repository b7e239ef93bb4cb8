#include "web/listener.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include <httplib.h>

#include "web/connection_threads.h"
#include "web/httplib_lazy.h"
#include "web/local_ip.h"

namespace mivra::web {

namespace {

constexpr size_t kMaxBody = 1 << 20;  // refused (413) before any handler sees the request

bool isWildcard(const std::string& host) { return host == "0.0.0.0" || host == "::"; }

std::string listenAddress(const std::string& host, int port) {
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return h + ":" + std::to_string(port);
}

}  // namespace

base::Result<std::shared_ptr<Listener>> Listener::Open(const std::string& host, int port, Handler handler) {
  std::shared_ptr<Listener> l(new Listener());
  l->http_ = MIVRA_TRY(NewHttpServer());
  auto& http = *l->http_;
  http.new_task_queue = [] { return new ConnectionThreads; };
  // Event streams stay open for the life of a page; only a stalled request
  // header or body is cut off.
  http.set_read_timeout(10, 0);
  // A connection waiting for its next request notices the server stopping
  // only when this wait ends, and browsers keep such connections open: the
  // wait bounds how long Close and Relisten take while a page is open.
  http.set_keep_alive_timeout(1);
  http.set_payload_max_length(kMaxBody);
  // httplib's default is SO_REUSEPORT, with which a second process can bind
  // the panel's port and take a share of its connections, and listening on a
  // port that is already in use "succeeds". Reusing TIME_WAIT ports is enough.
  http.set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  l->handler_ = std::move(handler);
  Listener* self = l.get();
  auto route = [self](const httplib::Request& req, httplib::Response& res) { self->handler_(*self, req, res); };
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
  l->allowed_hosts_.push_back(host);
  if (isWildcard(host)) l->allowed_hosts_.push_back(LocalIP());
  return l;
}

Listener::Listener() : streams_(base::Context::Background()), ended_(base::Context::Background()) {
  std::tie(streams_, end_streams_) = base::WithCancel(base::Context::Background());
  std::tie(ended_, mark_ended_) = base::WithCancel(base::Context::Background());
}

Listener::~Listener() { Shutdown(); }

void Listener::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] {
    if (!http_->listen_after_bind() && !stopping_.load()) failed_.store(true);
    mark_ended_();
  });
}

base::Status Listener::Wait() const {
  ended_.Wait();
  if (failed_.load()) return base::Error("serve: accepting connections failed");
  return base::Ok();
}

void Listener::Shutdown() {
  if (!bound_) return;
  if (stopping_.exchange(true)) {
    if (thread_.joinable()) thread_.join();
    return;
  }
  end_streams_();
  // httplib closes a bound socket only from a running server, so a listener
  // that was never served is started just to be stopped.
  Start();
  // stop() is a no-op until the serving thread has marked itself running.
  while (!ended_.WaitFor(std::chrono::milliseconds(5))) http_->stop();
  thread_.join();
}

}  // namespace mivra::web
