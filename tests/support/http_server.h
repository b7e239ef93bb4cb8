#pragma once
// A loopback HTTP server whose answers a test scripts: plain bodies,
// redirects, server-sent events written step by step with pauses, silences,
// points where the server waits for the test, and connections dropped mid-body.
// Every request is recorded for assertions. Each connection runs on its own
// thread, so a long event stream never holds up another request.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/http_client.h"

namespace mivra::testing {

using Fields = std::vector<std::pair<std::string, std::string>>;

// A point where a scripted answer waits until the test opens it. Safe from any thread.
class Gate {
 public:
  void Open();
  // True once opened; false when timeout passed first.
  bool Wait(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool open_ = false;
};

// One step of a streamed (chunked) body.
struct Step {
  enum class Kind { kSend, kPause, kAwait, kDrop, kOpen };
  Kind kind = Kind::kSend;
  std::string data;
  std::chrono::milliseconds pause{0};
  std::shared_ptr<Gate> gate;

  static Step Send(std::string data);
  // One server-sent event: "data: <payload>\n\n".
  static Step Event(std::string_view payload);
  // Silence for d.
  static Step Pause(std::chrono::milliseconds d);
  // Waits for the gate; a gate never opened (30 s) drops the connection.
  static Step Await(std::shared_ptr<Gate> gate);
  // Closes the connection without ending the body.
  static Step Drop();
  // Opens the gate, telling the test that every step before it was written.
  static Step Open(std::shared_ptr<Gate> gate);
};

struct Answer {
  int status = 200;
  Fields headers{};
  std::string content_type = "text/plain";
  std::string body{};                       // sent with Content-Length when stream is empty
  std::vector<Step> stream{};               // non-empty: a chunked body of these steps
  std::chrono::milliseconds header_delay{0};  // silence before the status line

  static Answer Text(std::string body, int status = 200);
  // A "text/html; charset=utf-8" page.
  static Answer Html(std::string body);
  // A "text/event-stream" answer.
  static Answer Events(std::vector<Step> steps);
  static Answer Redirect(std::string location, int status = 302);
  Answer& Header(std::string name, std::string value);
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string query;  // raw, without '?'
  base::HttpHeaders headers;
  std::string body;

  // The first value of a header (names compare case-insensitively).
  std::optional<std::string> Header(std::string_view name) const { return headers.Get(name); }
};

// Picks the answer from the request itself (for a fake model endpoint that
// tells requests apart by their bodies). Runs on the connection's thread,
// outside the server's lock, so it may wait; nullopt answers 404.
using Responder = std::function<std::optional<Answer>(const RecordedRequest&)>;

class TestHttpServer {
 public:
  // Listens on 127.0.0.1 at a free port.
  TestHttpServer();
  // Ends every scripted wait, drops open connections and joins all threads.
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int Port() const;
  // "http://127.0.0.1:<port>" + path_and_query.
  std::string Url(std::string_view path_and_query = "/") const;

  // Answers every request to path (any method) the same way.
  void Route(std::string path, Answer answer);
  // Answers the next request to path; queued answers go before the route's.
  void Enqueue(std::string path, Answer answer);
  // Answers the next request that finds no answer for its path.
  void Enqueue(Answer answer);
  // Answers every request to path that has no queued answer; before Route.
  void Respond(std::string path, Responder responder);

  std::vector<RecordedRequest> Requests() const;
  // Blocks until at least n requests were recorded; false after timeout.
  bool WaitForRequests(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace mivra::testing
