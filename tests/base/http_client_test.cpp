#include "base/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/http_server.h"
#include "tests/support/scoped_env.h"

namespace mivra::base {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using mivra::testing::Answer;
using mivra::testing::Gate;
using mivra::testing::ScopedEnv;
using mivra::testing::Step;
using mivra::testing::TestHttpServer;

// Reads lines until the body ends or fails; a failure ends the list as "<error>".
std::vector<std::string> readLines(HttpStream& s) {
  std::vector<std::string> lines;
  while (true) {
    auto line = s.ReadLine();
    if (!line.ok()) {
      lines.push_back("<error>");
      return lines;
    }
    if (!line->has_value()) return lines;
    lines.push_back(**line);
  }
}

class HttpClientTest : public ::testing::Test {
 protected:
  HttpRequest get(std::string_view path) {
    HttpRequest req;
    req.url = server_.Url(path);
    return req;
  }

  TestHttpServer server_;
};

TEST_F(HttpClientTest, StreamedLinesArriveBeforeTheServerSendsMore) {
  auto gate = std::make_shared<Gate>();
  server_.Route("/sse", Answer::Events({Step::Event("one"), Step::Await(gate), Step::Send("data: two\r\n\r\n"),
                                        Step::Send("tail without ending")})
                            .Header("X-Multi", "a")
                            .Header("x-multi", "b"));

  auto stream = OpenHttp(Context::Background(), get("/sse"));
  ASSERT_TRUE(stream.ok()) << stream.error().Message();
  EXPECT_EQ(stream->Status(), 200);
  EXPECT_EQ(stream->Headers().Get("content-type"), "text/event-stream");
  EXPECT_THAT(stream->Headers().Values("X-MULTI"), ElementsAre("a", "b"));

  // The server holds the rest back until the first event was read, so this
  // only passes when lines are handed over as they arrive.
  auto first = stream->ReadLine();
  ASSERT_TRUE(first.ok()) << first.error().Message();
  EXPECT_EQ(*first, "data: one");
  EXPECT_EQ(*stream->ReadLine(), "");
  gate->Open();
  EXPECT_THAT(readLines(*stream), ElementsAre("data: two", "", "tail without ending"));
}

TEST_F(HttpClientTest, ConnectionDroppedMidBodyIsAnError) {
  server_.Route("/drop", Answer::Events({Step::Event("one"), Step::Drop()}));
  auto stream = OpenHttp(Context::Background(), get("/drop"));
  ASSERT_TRUE(stream.ok()) << stream.error().Message();
  EXPECT_THAT(readLines(*stream), ElementsAre("data: one", "", "<error>"));
  EXPECT_FALSE(DoHttp(Context::Background(), get("/drop")).ok());
}

TEST_F(HttpClientTest, IdleTimeoutFiresOnSilenceAndErrorsHideSecrets) {
  server_.Route("/sse", Answer::Events({Step::Event("one"), Step::Pause(60s)}));
  HttpRequest req = get("/sse?key=secret-query");
  req.headers.Add("Authorization", "Bearer secret-header");
  req.idle_timeout = 1s;  // generous: the first event must never trip it

  auto stream = OpenHttp(Context::Background(), req);
  ASSERT_TRUE(stream.ok()) << stream.error().Message();
  EXPECT_EQ(*stream->ReadLine(), "data: one");
  EXPECT_EQ(*stream->ReadLine(), "");
  auto silent = stream->ReadLine();
  ASSERT_FALSE(silent.ok());
  EXPECT_TRUE(silent.error().Is(ErrHttpIdleTimeout()));
  EXPECT_EQ(silent.error().Message(), "GET " + server_.Url("/sse") + ": idle time-out: no data received");
  EXPECT_THAT(silent.error().Message(), Not(HasSubstr("secret")));
  // The failure sticks.
  EXPECT_TRUE(stream->ReadLine().error().Is(ErrHttpIdleTimeout()));
}

TEST_F(HttpClientTest, HeaderTimeoutCoversOnlyTheWaitForHeaders) {
  Answer late = Answer::Text("late");
  late.header_delay = 60s;
  server_.Route("/late", late);
  // Headers at once, then a body slower than the header limit: no time-out.
  server_.Route("/slow-body", Answer::Events({Step::Pause(2s), Step::Send("done\n")}));

  HttpRequest req = get("/late");
  req.header_timeout = 1s;
  auto r = DoHttp(Context::Background(), req);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(ErrHttpHeaderTimeout()));
  EXPECT_THAT(r.error().Message(), StartsWith("GET " + server_.Url("/late") + ": "));

  req = get("/slow-body");
  req.header_timeout = 1s;
  r = DoHttp(Context::Background(), req);
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(r->body, "done\n");
}

TEST_F(HttpClientTest, TimeLimitEndsAStreamThatNeverFallsSilent) {
  std::vector<Step> steps;
  for (int i = 0; i < 600; ++i) {
    steps.push_back(Step::Event("tick"));
    steps.push_back(Step::Pause(100ms));
  }
  server_.Route("/ticks", Answer::Events(steps));
  HttpRequest req = get("/ticks");
  req.idle_timeout = 10s;
  req.time_limit = 500ms;
  auto r = DoHttp(Context::Background(), req);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(ErrHttpTimeLimit()));
}

const Error& errUserStop() {
  static const Error e = Error::Sentinel("stopped by the user");
  return e;
}

TEST_F(HttpClientTest, CancellingTheContextAbortsASilentTransferWithItsCause) {
  Answer silentHeaders = Answer::Text("never");
  silentHeaders.header_delay = 60s;
  server_.Route("/no-headers", silentHeaders);
  server_.Route("/no-body", Answer::Events({Step::Event("one"), Step::Pause(60s)}));

  struct Case {
    std::string path;
    std::optional<Error> cause;  // nullopt: a plain cancel
  };
  for (const Case& c : {Case{"/no-headers", std::nullopt}, Case{"/no-body", errUserStop()}}) {
    SCOPED_TRACE(c.path);
    auto [ctx, cancel] = WithCancel(Context::Background());
    const size_t before = server_.Requests().size();
    std::thread canceller([&, cancel = cancel] {
      server_.WaitForRequests(before + 1);
      std::this_thread::sleep_for(100ms);  // let the client settle into waiting
      if (c.cause) {
        cancel.Cancel(*c.cause);
      } else {
        cancel();
      }
    });
    auto started = Clock::now();
    auto r = DoHttp(ctx, get(c.path));
    canceller.join();
    ASSERT_FALSE(r.ok());
    // Far below the server's silence: the wait was cut short, not timed out.
    EXPECT_LT(Clock::now() - started, 30s);
    EXPECT_TRUE(r.error().Is(c.cause ? *c.cause : ErrCanceled())) << r.error().Message();
    EXPECT_THAT(r.error().Message(), StartsWith("GET " + server_.Url(c.path) + ": "));
  }

  // A context cancelled before the request never sends it.
  auto [done, cancel] = WithCancel(Context::Background());
  cancel();
  const size_t before = server_.Requests().size();
  EXPECT_TRUE(DoHttp(done, get("/no-body")).error().Is(ErrCanceled()));
  EXPECT_EQ(server_.Requests().size(), before);
}

TEST_F(HttpClientTest, BodySizeCapFailsOrCuts) {
  server_.Route("/big", Answer::Text(std::string(100, 'x')));
  struct Case {
    int64_t cap;
    BodyCap mode;
    bool ok;
    size_t size;
    bool truncated;
  };
  for (const Case& c : {Case{10, BodyCap::kFail, false, 0, false}, Case{10, BodyCap::kCut, true, 10, true},
                        Case{100, BodyCap::kFail, true, 100, false}, Case{100, BodyCap::kCut, true, 100, false}}) {
    SCOPED_TRACE(c.cap);
    HttpRequest req = get("/big");
    req.max_body_bytes = c.cap;
    req.body_cap = c.mode;
    auto r = DoHttp(Context::Background(), req);
    ASSERT_EQ(r.ok(), c.ok);
    if (!c.ok) {
      EXPECT_TRUE(r.error().Is(ErrHttpBodyTooLarge()));
      continue;
    }
    EXPECT_EQ(r->body.size(), c.size);
    EXPECT_EQ(r->truncated, c.truncated);
  }

  HttpRequest req = get("/big");
  req.max_line_bytes = 16;
  auto stream = OpenHttp(Context::Background(), req);
  ASSERT_TRUE(stream.ok());
  EXPECT_TRUE(stream->ReadLine().error().Is(ErrHttpLineTooLong()));
}

TEST_F(HttpClientTest, Redirects) {
  server_.Route("/a", Answer::Redirect("/b"));
  server_.Route("/b", Answer::Redirect(server_.Url("/c"), 301));
  server_.Route("/c", Answer::Text("arrived"));
  server_.Route("/to-file", Answer::Redirect("file:///etc/passwd"));

  auto r = DoHttp(Context::Background(), get("/a"));
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "arrived");
  EXPECT_EQ(r->final_url, server_.Url("/c"));

  HttpRequest req = get("/a");
  req.redirects = Redirects::kDontFollow;
  r = DoHttp(Context::Background(), req);
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->headers.Get("location"), "/b");
  EXPECT_EQ(r->final_url, server_.Url("/a"));

  req = get("/a");
  req.max_redirects = 1;
  EXPECT_FALSE(DoHttp(Context::Background(), req).ok());
  // Only http and https, also after a redirect.
  EXPECT_FALSE(DoHttp(Context::Background(), get("/to-file")).ok());
}

TEST_F(HttpClientTest, RequestIsSentAsGiven) {
  server_.Route("/echo", Answer::Text("ok", 201));
  HttpRequest req = get("/echo?q=1");
  req.method = "POST";
  req.body = std::string(4096, 'b');  // large enough that a client might wait for "100 Continue"
  req.headers.Add("Content-Type", "application/json");
  req.headers.Add("X-Api-Key", "k");
  auto r = DoHttp(Context::Background(), req);
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(r->status, 201);

  auto seen = server_.Requests().back();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.path, "/echo");
  EXPECT_EQ(seen.query, "q=1");
  EXPECT_EQ(seen.body, req.body);
  EXPECT_EQ(seen.Header("x-api-key"), "k");
  EXPECT_EQ(seen.Header("Expect"), std::nullopt);
}

TEST_F(HttpClientTest, CookieJarIsSharedAcrossRequestsAndThreads) {
  server_.Route("/set", Answer::Text("").Header("Set-Cookie", "session=abc; Path=/"));
  server_.Route("/check", Answer::Text("ok"));
  auto jar = std::make_shared<CookieJar>();

  HttpRequest req = get("/set");
  req.cookies = jar;
  ASSERT_TRUE(DoHttp(Context::Background(), req).ok());

  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, jar] {
      HttpRequest check = get("/check");
      check.cookies = jar;
      EXPECT_TRUE(DoHttp(Context::Background(), check).ok());
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_TRUE(DoHttp(Context::Background(), get("/check")).ok());  // no jar, no cookie

  std::vector<std::optional<std::string>> cookies;
  for (const auto& seen : server_.Requests()) {
    if (seen.path == "/check") cookies.push_back(seen.Header("Cookie"));
  }
  EXPECT_THAT(cookies, ElementsAre("session=abc", "session=abc", "session=abc", "session=abc", std::nullopt));
}

// Either spelling of the variable names the proxy of http URLs (libcurl on
// its own reads only the lower-case one). The test server plays the proxy: it
// gets the absolute URL as its target.
TEST_F(HttpClientTest, ProxyComesFromTheEnvironmentUnlessTurnedOff) {
  server_.Route("http://proxied.invalid/page", Answer::Text("via proxy"));
  ScopedEnv noProxy("no_proxy", std::nullopt);
  ScopedEnv noProxyUpper("NO_PROXY", std::nullopt);
  for (const char* name : {"http_proxy", "HTTP_PROXY"}) {
    SCOPED_TRACE(name);
    ScopedEnv lower("http_proxy", std::nullopt);
    ScopedEnv upper("HTTP_PROXY", std::nullopt);
    ScopedEnv proxy(name, server_.Url(""));

    HttpRequest req;
    req.url = "http://proxied.invalid/page";
    auto r = DoHttp(Context::Background(), req);
    ASSERT_TRUE(r.ok()) << r.error().Message();
    EXPECT_EQ(r->body, "via proxy");
    EXPECT_EQ(server_.Requests().back().Header("Host"), "proxied.invalid");

    const size_t before = server_.Requests().size();
    req.proxy = ProxySource::kNone;
    EXPECT_FALSE(DoHttp(Context::Background(), req).ok());  // the name does not resolve
    EXPECT_EQ(server_.Requests().size(), before);
  }
}

TEST_F(HttpClientTest, UpperCaseHttpProxyIsBypassedAsTheEnvironmentSays) {
  server_.Route("http://proxied.invalid/page", Answer::Text("via proxy"));
  ScopedEnv lower("http_proxy", std::nullopt);
  ScopedEnv upper("HTTP_PROXY", server_.Url(""));
  HttpRequest req;
  req.url = "http://proxied.invalid/page";

  // Bypassed hosts go direct, where the name does not resolve.
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    ScopedEnv other(std::string(name) == "NO_PROXY" ? "no_proxy" : "NO_PROXY", std::nullopt);
    for (const char* list : {"proxied.invalid", "example.org, .invalid", "*"}) {
      ScopedEnv bypass(name, list);
      EXPECT_FALSE(DoHttp(Context::Background(), req).ok()) << name << "=" << list;
    }
  }
  EXPECT_TRUE(server_.Requests().empty());

  // A loopback endpoint is reached directly; a proxy's credentials never
  // reach an error text.
  ScopedEnv dead("HTTP_PROXY", "http://user:s3cret@127.0.0.1:1");
  server_.Route("/direct", Answer::Text("direct"));
  req.url = server_.Url("/direct");
  auto direct = DoHttp(Context::Background(), req);
  ASSERT_TRUE(direct.ok()) << direct.error().Message();
  EXPECT_EQ(direct->body, "direct");
  req.url = "http://proxied.invalid/page";
  auto failed = DoHttp(Context::Background(), req);
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error().Message(), Not(HasSubstr("s3cret")));
}

// Whatever variable names the proxy, a loopback endpoint is reached directly:
// a local model server behind a proxy meant for the outside would fail only
// after minutes of retries.
TEST_F(HttpClientTest, LoopbackNeverGoesThroughAProxy) {
  server_.Route("/direct", Answer::Text("direct"));
  constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
  ScopedEnv c1("http_proxy", std::nullopt), c2("HTTP_PROXY", std::nullopt), c3("all_proxy", std::nullopt),
      c4("ALL_PROXY", std::nullopt), c5("no_proxy", std::nullopt), c6("NO_PROXY", std::nullopt);
  const std::string url = server_.Url("/direct");
  std::string byName = url;
  byName.replace(byName.find("127.0.0.1"), 9, "localhost");
  for (const char* name : kNames) {
    ScopedEnv dead(name, "http://127.0.0.1:1");
    for (const std::string& target : {url, byName}) {
      SCOPED_TRACE(std::string(name) + " " + target);
      HttpRequest req;
      req.url = target;
      auto r = DoHttp(Context::Background(), req);
      ASSERT_TRUE(r.ok()) << r.error().Message();
      EXPECT_EQ(r->body, "direct");
    }
  }
}

}  // namespace
}  // namespace mivra::base
