#pragma once
// Listener: one bound address of the panel and the HTTP server that serves
// it. Internal to Server. A listener is bound once, served at most once, and
// shut down once; Server replaces it as a whole on Relisten.
//
// Connections are accepted and held by an Acceptor until their request has
// arrived whole and passed the admission rules; the HTTP library then reads
// and answers that one request on a thread of its own.
//
// Threads: Start and Shutdown run under Server's mutex (session loop thread);
// the accepting thread is the listener's own; handlers run on serving threads
// and may read host(), allowedHosts() and streams() and call BeginStream.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "web/request_head.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace mivra::web {

class Acceptor;

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  using Handler = std::function<void(Listener&, const httplib::Request&, httplib::Response&)>;
  // Decides from a request's head whether it is served, refused or answered at once.
  using Admit = std::function<Verdict(const Listener&, const RequestHead&)>;

  // Binds host:port (port 0: any free port). Nothing is served until Start.
  static base::Result<std::shared_ptr<Listener>> Open(const std::string& host, int port, Handler handler,
                                                      Admit admit);
  ~Listener();

  int port() const { return port_; }
  // The Host names a browser may use besides loopback names.
  const std::vector<std::string>& allowedHosts() const { return allowed_hosts_; }
  // Bound to every interface: requests may name this machine any way.
  bool anyHost() const { return any_host_; }
  // Ends when the listener shuts down: open event streams wait on it.
  const base::Context& streams() const { return streams_; }
  bool started() const { return thread_.joinable(); }

  // Makes the calling handler's request an event stream; the context ends
  // when its client leaves or the listener shuts down. nullopt when the
  // number of open streams is at its limit.
  std::optional<base::Context> BeginStream();

  // Opens the HTTP library (the first time) and starts serving on the
  // listener's own thread; an error when the library cannot be opened.
  base::Status Start();
  // Blocks until serving has ended; the error of serving, or none when it
  // ended because of Shutdown.
  base::Status Wait() const;
  // Wakes every open stream, closes the listening socket and every
  // connection, and returns without waiting on any peer. Idempotent.
  void Shutdown();

 private:
  Listener();
  base::Status openHttp();

  std::unique_ptr<httplib::Server> http_;
  std::unique_ptr<Acceptor> acceptor_;
  Handler handler_;
  Admit admit_;
  int listen_fd_ = -1;
  int port_ = 0;
  bool any_host_ = false;
  std::vector<std::string> allowed_hosts_;
  base::Context streams_;
  base::CancelFunc end_streams_;
  base::Context ended_;  // done once the accepting thread has returned
  base::CancelFunc mark_ended_;
  bool bound_ = false;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace mivra::web
