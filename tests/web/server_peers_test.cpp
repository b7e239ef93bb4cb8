// The panel against peers that do not behave: tricklers, idle sockets,
// oversized and chunked bodies without the token, streams whose reader
// left, and more connections than the process has descriptors.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "base/http_client.h"
#include "loopback_client.h"
#include "panel_fixture.h"
#include "tests/support/http_server.h"

namespace mivra::web::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Sends burst at once, then one byte of trickle every period until it is
// all sent, the server closes the connection or the test ends.
class Trickler {
 public:
  Trickler(int port, std::string burst, std::string trickle, std::chrono::milliseconds period = 100ms)
      : conn_(port), trickle_(std::move(trickle)) {
    (void)conn_.Send(burst);
    thread_ = std::thread([this, period] {
      for (char c : trickle_) {
        if (stop_.load() || !conn_.Send(std::string(1, c))) break;
        std::this_thread::sleep_for(period);
      }
    });
  }
  ~Trickler() {
    stop_.store(true);
    thread_.join();
  }
  bool ClosedWithin(std::chrono::milliseconds limit) { return conn_.ClosedWithin(limit); }

 private:
  Conn conn_;
  std::string trickle_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string longHead(int port) {
  return "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
         std::string(200, 'X') + ": y\r\n\r\n";
}

// The head of a request with the token whose 300-byte body is yet to come.
std::string bodyHead(int port) {
  return "POST /api/input HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Mivra-Token: " + kToken +
         "\r\nContent-Type: application/json\r\nContent-Length: 300\r\n\r\n";
}

long residentKiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

using PanelPeers = PanelTest;

TEST_F(PanelPeers, TricklingPeersDelayNeitherRelistenNorClose) {
  std::vector<std::unique_ptr<Trickler>> peers;
  auto trickleAt = [&](int p) {
    peers.push_back(std::make_unique<Trickler>(p, "", longHead(p)));
    peers.push_back(std::make_unique<Trickler>(p, bodyHead(p), std::string(300, ' ')));
    peers.push_back(std::make_unique<Trickler>(p, "", ""));  // connected, silent
  };
  trickleAt(port);
  std::this_thread::sleep_for(500ms);  // every peer is inside a request by now
  auto start = Clock::now();
  auto url = server.Relisten("127.0.0.1", 0);
  // Stall bounds: a close held up by the peers would wait out their 10-second
  // request deadline.
  EXPECT_LT(Clock::now() - start, 5s);
  ASSERT_TRUE(url) << url.error().Message();
  const int moved = PortOf(*url);
  trickleAt(moved);
  std::this_thread::sleep_for(500ms);
  auto state = Request(moved, "GET", "/api/state", {Auth()});
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, 200);
  start = Clock::now();
  server.Close();
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST_F(PanelPeers, ARequestMustArriveWholeWithinItsDeadline) {
  // Never idle for long, yet never done: the head within 5 s, the whole
  // request within 10 s, or the connection is closed.
  auto start = Clock::now();
  Trickler head(port, "", std::string(1000, 'G'), 200ms);
  Trickler body(port, bodyHead(port), std::string(300, ' '), 200ms);
  EXPECT_TRUE(head.ClosedWithin(8s));
  EXPECT_GT(Clock::now() - start, 4s);
  EXPECT_TRUE(body.ClosedWithin(std::chrono::duration_cast<std::chrono::milliseconds>(13s - (Clock::now() - start))));
  EXPECT_GT(Clock::now() - start, 9s);
  EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(PanelPeers, AChunkedBodyWithoutTheTokenIsRefusedBeforeAnyOfItIsRead) {
  Conn c(port);
  ASSERT_TRUE(c.Send("POST /api/input HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                     "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"));
  // The answer comes before a byte of the body is sent.
  auto r = c.ReadHead(5s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);

  const long before = residentKiB();
  const std::string piece = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
  for (int i = 0; i < 32 && c.Send(piece); ++i) {
  }
  (void)c.Send("0\r\n\r\n");
  EXPECT_LT(residentKiB() - before, 4 * 1024);
}

TEST_F(PanelPeers, ABareLineFeedCannotEndAHeadEarlyAndSmuggleABody) {
  // Read to its first "\n\n", this head is a bodiless request for the page;
  // read as the HTTP library reads it, a chunked body follows.
  Conn c(port);
  ASSERT_TRUE(c.Send("POST / HTTP/1.1\r\nContent-Length: 0\n\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"));
  auto r = c.ReadHead(5s);
  ASSERT_TRUE(r) << "no answer before the body";
  EXPECT_EQ(r->status, 400);

  // The test's own megabyte is made before the count starts.
  const std::string piece = "100000\r\n" + std::string(0x100000, 'x') + "\r\n";
  const long before = residentKiB();
  for (int i = 0; i < 32 && c.Send(piece); ++i) {
  }
  (void)c.Send("0\r\n\r\n");
  EXPECT_LT(residentKiB() - before, 4 * 1024);
}

// A POST without a length and without a body, as curl -X POST sends it, is
// an empty body: the route answers as it does for "Content-Length: 0".
TEST_F(PanelPeers, APostWithoutALengthHasAnEmptyBody) {
  struct Case {
    std::string path;
    std::vector<std::string> headers;
  };
  const std::string json = "Content-Type: application/json";
  const std::vector<Case> cases = {
      {"/api/interrupt", {Auth(), json}},
      {"/api/compact", {Auth(), json}},
      {"/api/input", {Auth(), json}},      // a body the route needs: 400
      {"/api/interrupt", {Auth()}},        // no JSON type: 415
      {"/api/interrupt", {json}},          // no token: 403
  };
  auto post = [&](const Case& c, bool with_length) {
    Conn conn(port);
    std::string req = "POST " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const auto& h : c.headers) req += h + "\r\n";
    req += with_length ? "Content-Length: 0\r\n\r\n" : "\r\n";
    EXPECT_TRUE(conn.Send(req));
    auto r = conn.ReadReply(5s);
    return std::make_pair(r ? r->status : 0, r ? r->body : "no answer");
  };
  for (const auto& c : cases) {
    const auto sized = post(c, true);
    const auto calls = TakeCalls();
    EXPECT_EQ(post(c, false), sized) << c.path;
    EXPECT_EQ(TakeCalls(), calls) << c.path;
  }
}

TEST_F(PanelPeers, IdlePeersNeverLockOutTheUser) {
  std::vector<std::unique_ptr<Conn>> idle;
  // A burst of connections waits in the listen backlog, not in SYN retries.
  auto start = Clock::now();
  for (int i = 0; i < 200; ++i) {
    idle.push_back(std::make_unique<Conn>(port));
    ASSERT_TRUE(idle.back()->ok()) << i;
    if (i % 4 == 0) idle.back()->Send("GET /api/state HTTP/1.1\r\nHost: 1");  // a head begun, never ended
  }
  // Stall bounds: connections left to SYN retries take seconds each, and a
  // user locked out waits for the idle peers' 10-second deadline.
  EXPECT_LT(Clock::now() - start, 20s);
  start = Clock::now();
  auto r = Request(port, "GET", "/api/state", {Auth()});
  EXPECT_LT(Clock::now() - start, 5s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST_F(PanelPeers, AClosedStreamReleasesItsThreadAndStreamsAreCapped) {
  auto stream = std::make_unique<Conn>(port);
  ASSERT_TRUE(stream->Send("GET /api/events?t=" + kToken + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  ASSERT_TRUE(stream->ReadHead());
  ASSERT_TRUE(stream->NextEvent());  // the snapshot
  ASSERT_EQ(hub->SubscriberCount(), 1u);
  stream.reset();
  // No event is sent: the server must notice the closed socket by itself.
  auto end = Clock::now() + 1s;
  while (hub->SubscriberCount() > 0 && Clock::now() < end) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(hub->SubscriberCount(), 0u);

  std::vector<std::unique_ptr<Conn>> streams;
  int refused = 0;
  while (streams.size() < 400 && refused == 0) {
    streams.push_back(std::make_unique<Conn>(port));
    streams.back()->Send("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n" + Auth() + "\r\n\r\n");
    auto head = streams.back()->ReadHead();
    ASSERT_TRUE(head) << streams.size();
    if (head->status == 503) ++refused;
  }
  EXPECT_EQ(refused, 1);
  EXPECT_LE(hub->SubscriberCount(), 128u);
  // Requests are still served beside the full set of streams.
  EXPECT_EQ(Request(port, "GET", "/api/state", {Auth()})->status, 200);
}

// Holds n connections to port open from a child process, sending head on
// each and then a byte every second, until the write end of stop closes; its
// descriptors are not the panel's process's.
pid_t holdConnections(int port, int n, int ready_fd, const int stop[2], const std::string& head = "") {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  pid_t pid = fork();
  if (pid != 0) return pid;
  // Only system calls from here on: the parent has threads.
  close(stop[1]);
  int first = -1;
  for (int i = 0; i < n; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && !head.empty()) {
      (void)send(fd, head.data(), head.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    if (first < 0) first = fd;
  }
  char c = 1;
  (void)!write(ready_fd, &c, 1);
  pollfd p{stop[0], POLLIN, 0};
  while (poll(&p, 1, 1000) == 0) {
    for (int fd = first; fd >= 0 && fd < first + n; ++fd) (void)send(fd, "G", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  _exit(0);
}

TEST(PanelDescriptors, PeersHoldingMoreConnectionsThanDescriptorsLeaveTheModelRequestsAlone) {
  mivra::testing::TestHttpServer model;
  model.Route("/v1/models", mivra::testing::Answer::Text("{}"));
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  {
    auto hub = std::make_shared<Hub>("f", "p", "/ws", "en");
    Server s(hub, kToken);
    auto url = s.Listen("", 0);
    ASSERT_TRUE(url);
    const int port = PortOf(*url);
    std::thread serving([&] { (void)s.Serve(); });
    int ready[2], stop[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(stop), 0);
    pid_t child = holdConnections(port, 400, ready[1], stop);
    ASSERT_GT(child, 0);
    pollfd p{ready[0], POLLIN, 0};
    (void)poll(&p, 1, 60000);
    std::this_thread::sleep_for(2s);  // the panel accepts what the child connected, and the peers trickle

    for (int i = 0; i < 5; ++i) {
      base::HttpRequest req;
      req.method = "GET";
      req.url = model.Url("/v1/models");
      auto r = base::DoHttp(base::Context::Background(), req);
      ASSERT_TRUE(r) << i << ": " << r.error().Message();
      EXPECT_EQ(r->status, 200);
    }
    auto state = Request(port, "GET", "/api/state", {"X-Mivra-Token: " + kToken});
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);

    close(stop[1]);
    waitpid(child, nullptr, 0);
    for (int fd : {ready[0], ready[1], stop[0]}) close(fd);
    s.Close();
    serving.join();
  }
  setrlimit(RLIMIT_NOFILE, &saved);
}

// A panel served on a loopback port for one test, made after the test set
// its descriptor limit (the panel's connection limits follow it).
struct OwnPanel {
  OwnPanel() {
    server.callbacks.OnInterrupt = [] { return true; };
    auto url = server.Listen("", 0);
    EXPECT_TRUE(url);
    port = url ? PortOf(*url) : 0;
    serving = std::thread([this] { (void)server.Serve(); });
  }
  ~OwnPanel() {
    server.Close();
    serving.join();
  }
  std::shared_ptr<Hub> hub = std::make_shared<Hub>("f", "p", "/ws", "en");
  Server server{hub, kToken};
  int port = 0;
  std::thread serving;
};

// Sets the soft descriptor limit for a scope.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t want) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit l = saved_;
    l.rlim_cur = std::min(want, saved_.rlim_max);
    setrlimit(RLIMIT_NOFILE, &l);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

TEST(PanelPublicPaths, SlowBodiesWithoutTheTokenNeverHoldUpTheOwner) {
  DescriptorLimit limit(4096);
  OwnPanel panel;
  int ready[2], stop[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(stop), 0);
  // The page's paths are public: each peer announces a body and sends a byte of it a second.
  const std::string host = "Host: 127.0.0.1:" + std::to_string(panel.port) + "\r\n";
  pid_t posts = holdConnections(panel.port, 500, ready[1], stop,
                                "POST / HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: 1000\r\n\r\n");
  pid_t gets = holdConnections(panel.port, 500, ready[1], stop, "GET /app.js HTTP/1.1\r\n" + host + "Content-Length: 1000\r\n\r\n");
  ASSERT_GT(posts, 0);
  ASSERT_GT(gets, 0);
  for (int i = 0; i < 2; ++i) {
    pollfd p{ready[0], POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 60000), 0);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
  }
  std::this_thread::sleep_for(1500ms);  // every peer has been accepted and is sending its body

  for (const char* method : {"GET", "POST"}) {
    const auto start = Clock::now();
    auto r = std::string(method) == "GET"
                 ? Request(panel.port, "GET", "/api/state", {"X-Mivra-Token: " + kToken})
                 : Request(panel.port, "POST", "/api/interrupt", {"X-Mivra-Token: " + kToken, "Content-Type: application/json"});
    const auto took = Clock::now() - start;
    ASSERT_TRUE(r) << method;
    EXPECT_EQ(r->status, std::string(method) == "GET" ? 200 : 204) << method;
    EXPECT_LT(took, 1s) << method << " took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }
  close(stop[1]);
  waitpid(posts, nullptr, 0);
  waitpid(gets, nullptr, 0);
  for (int fd : {ready[0], ready[1], stop[0]}) close(fd);
}

TEST(PanelStalledStreams, AStreamThatStopsReadingIsDroppedAndANewPageGetsIn) {
  // 128 descriptors: room for 8 streams.
  DescriptorLimit limit(128);
  OwnPanel panel;
  std::vector<std::unique_ptr<Conn>> stalled;
  for (int i = 0;; ++i) {
    ASSERT_LT(i, 200) << "no cap on streams";
    auto c = std::make_unique<Conn>(panel.port);
    ASSERT_TRUE(c->Send("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Mivra-Token: " + kToken + "\r\n\r\n"));
    auto head = c->ReadHead();
    ASSERT_TRUE(head);
    if (head->status == 503) break;
    ASSERT_TRUE(c->NextEvent());  // the snapshot; nothing more is read
    stalled.push_back(std::move(c));
  }
  // Far more than the sockets hold, in few events, so that no queue overflows:
  // only the writes stop.
  Event notice;
  notice.Kind = "notice";
  notice.Text = std::string(256 * 1024, 'x');
  for (int i = 0; i < 80; ++i) panel.hub->Broadcast(notice);

  const auto start = Clock::now();
  std::optional<Reply> head;
  std::unique_ptr<Conn> fresh;
  while (Clock::now() - start < 10s) {
    fresh = std::make_unique<Conn>(panel.port);
    ASSERT_TRUE(fresh->Send("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Mivra-Token: " + kToken + "\r\n\r\n"));
    head = fresh->ReadHead();
    if (head && head->status == 200) break;
    std::this_thread::sleep_for(250ms);
  }
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200) << "the stalled streams still hold every place after 10 s";
  EXPECT_TRUE(fresh->NextEvent());
  RecordProperty("new_stream_after_ms",
                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
}

}  // namespace
}  // namespace mivra::web::testing
