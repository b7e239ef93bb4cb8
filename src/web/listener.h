#pragma once
// Listener: one bound address of the panel and the HTTP server that serves
// it. Internal to Server. A listener is bound once, served at most once, and
// shut down once; Server replaces it as a whole on Relisten.
//
// Threads: Start and Shutdown run under Server's mutex (session loop thread);
// the serving thread is the listener's own; handlers run on per-connection
// threads and may read host(), allowedHosts() and streams() freely.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace mivra::web {

class Listener {
 public:
  using Handler = std::function<void(const Listener&, const httplib::Request&, httplib::Response&)>;

  // Binds host:port (port 0: any free port). Nothing is served until Start.
  static base::Result<std::shared_ptr<Listener>> Open(const std::string& host, int port, Handler handler);
  ~Listener();

  int port() const { return port_; }
  // The Host names a browser may use besides loopback names.
  const std::vector<std::string>& allowedHosts() const { return allowed_hosts_; }
  // Ends when the listener shuts down: open event streams wait on it.
  const base::Context& streams() const { return streams_; }
  bool started() const { return thread_.joinable(); }

  // Starts serving on the listener's own thread.
  void Start();
  // Blocks until serving has ended; the error of serving, or none when it
  // ended because of Shutdown.
  base::Status Wait() const;
  // Wakes every open stream, closes the socket and joins the serving thread
  // (and with it every connection thread). Idempotent.
  void Shutdown();

 private:
  Listener();

  std::unique_ptr<httplib::Server> http_;
  Handler handler_;
  int port_ = 0;
  std::vector<std::string> allowed_hosts_;
  base::Context streams_;
  base::CancelFunc end_streams_;
  base::Context ended_;  // done once the serving thread has returned
  base::CancelFunc mark_ended_;
  bool bound_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

}  // namespace mivra::web
