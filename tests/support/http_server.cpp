/*
 * Drives an httplib server on a listener thread and answers each request from tables that the test
 * fills while it runs. A request goes through handle to record, which stores it and picks its
 * answer under one mutex; handle then sends a plain body or hands the steps to httplib as a
 * chunked body, played by runStep on the connection's thread. The same mutex and condition
 * variable serve the recorded requests, the scripted pauses and shutdown. The destructor must
 * raise the stopping flag before it stops and joins, or a paused answer would hold up the join.
 */
#include "tests/support/http_server.h"

#include <httplib.h>

#include <deque>
#include <map>
#include <thread>

namespace mivra::testing {

using namespace std::chrono_literals;

namespace {

// Runs every connection on a thread of its own; shutdown joins them all.
// httplib enqueues and shuts down from its listening thread only.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { threads_.emplace_back(std::move(fn)); }
  void shutdown() override {
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace

void Gate::Open() {
  {
    // Set under the lock so that a waiter between its check and its sleep cannot miss the
    // notification.
    std::lock_guard lock(mu_);
    open_ = true;
  }
  cv_.notify_all();
}

bool Gate::Wait(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  // The predicate makes a gate opened before the call return true at once; nothing closes a gate
  // again.
  return cv_.wait_for(lock, timeout, [&] { return open_; });
}

Step Step::Send(std::string data) { return Step{Kind::kSend, std::move(data), {}, nullptr}; }
// The payload goes into a single data line, so a newline inside it would split the event.
Step Step::Event(std::string_view payload) { return Send("data: " + std::string(payload) + "\n\n"); }
Step Step::Pause(std::chrono::milliseconds d) { return Step{Kind::kPause, {}, d, nullptr}; }
Step Step::Await(std::shared_ptr<Gate> gate) { return Step{Kind::kAwait, {}, {}, std::move(gate)}; }
Step Step::Drop() { return Step{Kind::kDrop, {}, {}, nullptr}; }
Step Step::Open(std::shared_ptr<Gate> gate) { return Step{Kind::kOpen, {}, {}, std::move(gate)}; }

Answer Answer::Text(std::string body, int status) {
  Answer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

Answer Answer::Html(std::string body) {
  Answer a = Text(std::move(body));
  a.content_type = "text/html; charset=utf-8";
  return a;
}

// With no steps the stream is empty, and handle sends an ordinary empty body of this content type.
Answer Answer::Events(std::vector<Step> steps) {
  Answer a;
  a.content_type = "text/event-stream";
  a.stream = std::move(steps);
  return a;
}

Answer Answer::Redirect(std::string location, int status) {
  Answer a;
  a.status = status;
  a.headers.emplace_back("Location", std::move(location));
  return a;
}

Answer& Answer::Header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

struct TestHttpServer::Impl {
  httplib::Server server;
  int port = 0;
  std::thread listener;

  // Guards everything below; scripted waits sleep on cv so that shutdown ends them.
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  bool stopping = false;
  std::map<std::string, Answer> routes;
  std::map<std::string, Responder> responders;
  std::map<std::string, std::deque<Answer>> queues;
  std::deque<Answer> queue;
  std::vector<RecordedRequest> requests;

  // False when the server is stopping.
  bool sleep(std::chrono::milliseconds d) {
    // wait_for returns the predicate's value, so a full pause gives true and a stop gives false.
    // Recorded requests notify cv too; the predicate then sends the sleeper back until the same
    // deadline.
    std::unique_lock lock(mu);
    return !cv.wait_for(lock, d, [&] { return stopping; });
  }

  bool stopped() {
    std::lock_guard lock(mu);
    return stopping;
  }

  std::optional<Answer> record(const httplib::Request& req) {
    RecordedRequest r{req.method, req.path, "", {}, req.body};
    // The query is cut from the raw target: "/a?x=1&y=2" gives "x=1&y=2".
    if (size_t q = req.target.find('?'); q != std::string::npos) r.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers) r.headers.Add(k, v);
    std::optional<Answer> answer;
    Responder responder;
    {
      std::lock_guard lock(mu);
      // Recorded before an answer is looked up, so a request that ends in 404 is also seen by the
      // test.
      requests.push_back(r);
      // A drained queue stays in the map, hence the check for empty. With Route("/a", A) and one
      // Enqueue("/a", B), the first request to /a gets B and later ones get A.
      if (auto q = queues.find(req.path); q != queues.end() && !q->second.empty()) {
        answer = std::move(q->second.front());
        q->second.pop_front();
      } else if (auto rs = responders.find(req.path); rs != responders.end()) {
        // Copied here and called after the lock is released: a responder may call Enqueue or
        // Requests, which lock the same mutex, and that mutex is not recursive.
        responder = rs->second;
      } else if (auto rt = routes.find(req.path); rt != routes.end()) {
        // Copied, not moved, because the route must serve later requests too.
        answer = rt->second;
      } else if (!queue.empty()) {
        answer = std::move(queue.front());
        queue.pop_front();
      }
    }
    // Wakes WaitForRequests before the answer is sent, so a test can wait for a request whose
    // answer is still held at a gate.
    cv.notify_all();
    if (responder) return responder(r);
    return answer;
  }

  // Plays one step; false makes the provider in handle abandon the body.
  bool runStep(const Step& step, httplib::DataSink& sink) {
    switch (step.kind) {
      case Step::Kind::kSend:
        return sink.write(step.data.data(), step.data.size());
      case Step::Kind::kPause:
        return sleep(step.pause);
      case Step::Kind::kAwait:
        // Polled so that a stopping server never waits the full time.
        for (int i = 0; i < 300; ++i) {
          // The gate sleeps on its own condition variable, which the destructor does not notify,
          // so a stop is noticed after up to 100 ms. 300 rounds of 100 ms make the 30 s limit.
          if (step.gate->Wait(100ms)) return true;
          if (stopped()) return false;
        }
        return false;
      case Step::Kind::kDrop:
        return false;
      case Step::Kind::kOpen:
        step.gate->Open();
        return true;
    }
    return false;
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    std::optional<Answer> answer = record(req);
    if (!answer) {
      res.status = 404;
      res.set_content("no scripted answer for " + req.path + "\n", "text/plain");
      return;
    }
    if (answer->header_delay.count() > 0 && !sleep(answer->header_delay)) return;
    res.status = answer->status;
    // The header map allows repeated names, so two Set-Cookie entries both go out.
    for (const auto& [k, v] : answer->headers) res.headers.emplace(k, v);
    if (answer->stream.empty()) {
      // Only a 3xx answer with an empty body skips set_content; an empty 200 or 404 still gets its
      // content type.
      if (!answer->body.empty() || answer->status < 300 || answer->status >= 400) {
        res.set_content(answer->body, answer->content_type);
      }
      return;
    }
    // The provider runs after handle has returned, so the closure has to own the steps; sharing
    // them keeps it copyable, as std::function requires.
    auto steps = std::make_shared<std::vector<Step>>(std::move(answer->stream));
    res.set_chunked_content_provider(answer->content_type, [this, steps](size_t, httplib::DataSink& sink) {
      for (const Step& step : *steps) {
        // Returning false without done() leaves out the final chunk, so the client sees a body cut
        // short.
        if (!runStep(step, sink)) return false;
      }
      sink.done();
      return true;
    });
  }
};

TestHttpServer::TestHttpServer() : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  // Must be set before listening starts; httplib takes ownership of the returned queue.
  s.server.new_task_queue = [] { return new ThreadPerConnection; };
  auto handler = [&s](const httplib::Request& req, httplib::Response& res) { s.handle(req, res); };
  // One pattern takes every path, leaving the choice by path to record.
  const std::string any = ".*";
  s.server.Get(any, handler).Post(any, handler).Put(any, handler).Patch(any, handler);
  s.server.Delete(any, handler).Options(any, handler);
  // An idle kept-alive connection occupies a thread that shutdown has to join, so it is given up
  // after 1 s.
  s.server.set_keep_alive_timeout(1);
  // The library gives up on a client that has not taken a write in 5 s and
  // drops the connection mid-answer; on a loaded machine a program that is
  // busy drawing can leave a long stream unread that long. Only a stall may
  // end an answer.
  s.server.set_write_timeout(std::chrono::seconds(60));
  // Bound before the listener starts, so the port is known once the constructor returns and can be
  // read without the lock.
  s.port = s.server.bind_to_any_port("127.0.0.1");
  s.listener = std::thread([&s] { s.server.listen_after_bind(); });
  // stop() is a no-op until the server runs; make sure the destructor can stop it.
  while (!s.server.is_running()) std::this_thread::sleep_for(1ms);
}

TestHttpServer::~TestHttpServer() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  impl_->server.stop();
  // The listener returns only after httplib has shut down the task queue, which joins the
  // connection threads; none of them can use Impl afterwards.
  impl_->listener.join();
}

int TestHttpServer::Port() const { return impl_->port; }

std::string TestHttpServer::Url(std::string_view path_and_query) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(path_and_query);
}

void TestHttpServer::Route(std::string path, Answer answer) {
  std::lock_guard lock(impl_->mu);
  // A second Route for the same path replaces the first, while Enqueue adds to what is waiting.
  impl_->routes[std::move(path)] = std::move(answer);
}

void TestHttpServer::Enqueue(std::string path, Answer answer) {
  std::lock_guard lock(impl_->mu);
  impl_->queues[std::move(path)].push_back(std::move(answer));
}

void TestHttpServer::Respond(std::string path, Responder responder) {
  std::lock_guard lock(impl_->mu);
  impl_->responders[std::move(path)] = std::move(responder);
}

void TestHttpServer::Enqueue(Answer answer) {
  std::lock_guard lock(impl_->mu);
  impl_->queue.push_back(std::move(answer));
}

std::vector<RecordedRequest> TestHttpServer::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

bool TestHttpServer::WaitForRequests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  // Counts from the server's start, as requests are never removed: after two requests, waiting for
  // one more takes n = 3.
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->requests.size() >= n; });
}

}  // namespace mivra::testing
