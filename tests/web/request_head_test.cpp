#include "web/request_head.h"

#include <gtest/gtest.h>

namespace mivra::web {
namespace {

const std::string kTok = "0123456789abcdef0123456789abcdef";

TEST(RequestHead, LengthAndParse) {
  EXPECT_EQ(HeadLength("GET / HTTP/1.1\r\nHost: a\r\n\r\nbody"), 27u);
  EXPECT_EQ(HeadLength("GET / HTTP/1.1\nHost: a\n\nbody"), 24u);
  EXPECT_EQ(HeadLength("\r\nGET / HTTP/1.1\r\n\r\n"), 20u);
  EXPECT_EQ(HeadLength("GET / HTTP/1.1\r\nHost: a\r\n"), std::string_view::npos);
  EXPECT_EQ(HeadLength("\r\n\r\n"), std::string_view::npos);

  auto h = ParseHead("POST /api/input?x=1&t=abc HTTP/1.1\r\nHost: 127.0.0.1:9\r\nX-Mivra-Token:  tok \r\n\r\n");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->method, "POST");
  EXPECT_EQ(h->path, "/api/input");
  EXPECT_EQ(h->Query("t"), "abc");
  EXPECT_EQ(h->Query("y"), std::nullopt);
  EXPECT_EQ(h->Header("x-mivra-token"), "tok");
  EXPECT_FALSE(ParseHead("GET /\r\n\r\n"));
  EXPECT_FALSE(ParseHead("GET / HTTP/1.1\r\nno colon\r\n\r\n"));
}

TEST(RequestHead, AdmissionDecidesFromTheHeadAlone) {
  const std::vector<std::string> allowed = {"127.0.0.1"};
  const AdmitRules loopback{kTok, &allowed, false};
  const AdmitRules every{kTok, &allowed, true};
  struct Case {
    std::string name, head;
    const AdmitRules* rules;
    int want;
  };
  const std::string own = "Host: 127.0.0.1:9\r\n";
  const std::string auth = "X-Mivra-Token: " + kTok + "\r\n";
  const std::vector<Case> cases = {
      {"page without token", "GET / HTTP/1.1\r\n" + own, &loopback, 0},
      {"api without token", "GET /api/state HTTP/1.1\r\n" + own, &loopback, 403},
      {"api, token in query", "GET /api/events?t=" + kTok + " HTTP/1.1\r\n" + own, &loopback, 0},
      {"api, token header", "GET /api/state HTTP/1.1\r\n" + own + auth, &loopback, 0},
      {"api, wrong header", "GET /api/state HTTP/1.1\r\n" + own + "X-Mivra-Token: x\r\n", &loopback, 403},
      {"api, cookie is no token", "GET /api/state HTTP/1.1\r\n" + own + "Cookie: mivra_token=" + kTok + "\r\n",
       &loopback, 403},
      {"foreign host", "GET / HTTP/1.1\r\nHost: evil.example\r\n", &loopback, 403},
      {"foreign host, any-host binding, token", "GET /api/state HTTP/1.1\r\nHost: box.local:9\r\n" + auth, &every, 0},
      {"foreign host, any-host binding, no token", "GET /api/state HTTP/1.1\r\nHost: box.local:9\r\n", &every, 403},
      {"foreign origin", "GET / HTTP/1.1\r\n" + own + "Origin: http://evil.example\r\n", &loopback, 403},
      {"chunked without token", "POST /api/input HTTP/1.1\r\n" + own + "Transfer-Encoding: chunked\r\n", &loopback,
       403},
      {"chunked with token", "POST /api/input HTTP/1.1\r\n" + own + auth + "Transfer-Encoding: chunked\r\n",
       &loopback, 411},
      {"post without length", "POST /api/input HTTP/1.1\r\n" + own + auth, &loopback, 411},
      {"post, length at the cap", "POST /api/input HTTP/1.1\r\n" + own + auth + "Content-Length: 1048576\r\n",
       &loopback, 0},
      {"post, length over the cap", "POST /api/input HTTP/1.1\r\n" + own + auth + "Content-Length: 1048577\r\n",
       &loopback, 413},
      {"huge length", "POST /api/input HTTP/1.1\r\n" + own + auth + "Content-Length: 99999999999999999999999\r\n",
       &loopback, 413},
      {"two lengths", "POST /api/input HTTP/1.1\r\n" + own + auth + "Content-Length: 1\r\nContent-Length: 2\r\n",
       &loopback, 400},
      {"signed length", "POST /api/input HTTP/1.1\r\n" + own + auth + "Content-Length: -1\r\n", &loopback, 400},
      {"get with a body over the cap", "GET / HTTP/1.1\r\n" + own + "Content-Length: 2000000\r\n", &loopback, 413},
  };
  for (const auto& c : cases) {
    auto h = ParseHead(c.head + "\r\n");
    ASSERT_TRUE(h) << c.name;
    EXPECT_EQ(AdmitHead(*h, *c.rules), c.want) << c.name;
  }
}

}  // namespace
}  // namespace mivra::web
