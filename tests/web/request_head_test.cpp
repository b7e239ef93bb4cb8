/*
 * Checks the steps that turn raw bytes into a decision on a request from its head alone. ScanHead
 * finds where the head ends or calls it malformed, ParseHead splits a complete head into method,
 * path, query and headers or yields nothing, and AdmitHead weighs the parsed head against the
 * token and host rules. The tests feed them strings, so no server or socket is needed.
 */
#include "web/request_head.h"

#include <gtest/gtest.h>

namespace mivra::web {
namespace {

const std::string kTok = "0123456789abcdef0123456789abcdef";

TEST(RequestHead, LengthAndParse) {
  // The length counts the blank line but not the body: 16 bytes of request line, 9 of Host and 2
  // for the closing CRLF make 27.
  EXPECT_EQ(ScanHead("GET / HTTP/1.1\r\nHost: a\r\n\r\nbody\n\0").length, 27u);
  // npos means the head is still incomplete, whether the blank line is missing or, as in the next
  // case, has only its CR so far.
  EXPECT_EQ(ScanHead("GET / HTTP/1.1\r\nHost: a\r\n").length, std::string_view::npos);
  EXPECT_EQ(ScanHead("GET / HTTP/1.1\r\nHost: a\r\n\r").length, std::string_view::npos);

  auto h = ParseHead("POST /api/input?x=1&t=abc HTTP/1.1\r\nHost: 127.0.0.1:9\r\nX-Mivra-Token:  tok \r\n\r\n");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->method, "POST");
  EXPECT_EQ(h->path, "/api/input");
  EXPECT_EQ(h->Query("t"), "abc");
  EXPECT_EQ(h->Query("y"), std::nullopt);
  // Names match without regard to case, and the spaces on both sides of the value are trimmed.
  EXPECT_EQ(h->Header("x-mivra-token"), "tok");
  // The path as the HTTP library will see it.
  EXPECT_EQ(ParseHead("GET /%61pi/state+x HTTP/1.1\r\n\r\n")->path, "/api/state+x");
}

// Every head the HTTP library could read otherwise than we do is refused
// whole, however the rest of it looks.
TEST(RequestHead, OnlyHeadsReadOneWayAreAccepted) {
  struct Case {
    const char* name;
    std::string data;
  };
  // ScanHead itself must flag these. The NUL case passes its length of 29 because a string built
  // from the bare literal would stop at the NUL and lose the end of the head.
  const std::vector<Case> malformed = {
      {"bare LF ends the head", "POST / HTTP/1.1\r\nContent-Length: 0\n\nHost: a\r\n\r\n"},
      {"bare LF inside a field", "GET / HTTP/1.1\r\nX-A: 1\nTransfer-Encoding: chunked\r\n\r\n"},
      {"bare LF after the request line", "GET / HTTP/1.1\nHost: a\r\n\r\n"},
      {"bare CR inside a field", "GET / HTTP/1.1\r\nX-A: 1\rContent-Length: 5\r\n\r\n"},
      {"NUL inside a field", std::string("GET / HTTP/1.1\r\nHost: a\0b\r\n\r\n", 29)},
      {"blank line before the request line", "\r\nGET / HTTP/1.1\r\n\r\n"},
  };
  for (const auto& c : malformed) EXPECT_TRUE(ScanHead(c.data).malformed) << c.name;

  // ScanHead finds a complete head in each of these, so the refusal has to come from ParseHead.
  const std::vector<Case> refused = {
      {"folded line", "GET / HTTP/1.1\r\nX-A: 1\r\n Transfer-Encoding: chunked\r\n\r\n"},
      {"tab-folded line", "GET / HTTP/1.1\r\nX-A: 1\r\n\tx\r\n\r\n"},
      {"space before the colon", "POST /api/input HTTP/1.1\r\nContent-Length : 5\r\n\r\n"},
      {"control character in a value", "GET / HTTP/1.1\r\nX-A: \x01\r\n\r\n"},
      {"line without a colon", "GET / HTTP/1.1\r\nno colon\r\n\r\n"},
      {"two spaces in the request line", "GET  / HTTP/1.1\r\n\r\n"},
      {"unknown version", "GET / HTTP/2.0\r\n\r\n"},
      {"unknown method", "BREW / HTTP/1.1\r\n\r\n"},
      {"no version", "GET /\r\n\r\n"},
      {"two queries", "GET /api/state?t=a?t=b HTTP/1.1\r\n\r\n"},
      {"encoded NUL in the path", "GET /a%00b HTTP/1.1\r\n\r\n"},
      {"the library's %u form", "GET /%u0061pi/state HTTP/1.1\r\n\r\n"},
  };
  for (const auto& c : refused) {
    const auto scan = ScanHead(c.data);
    ASSERT_FALSE(scan.malformed) << c.name;
    ASSERT_EQ(scan.length, c.data.size()) << c.name;
    EXPECT_FALSE(ParseHead(c.data)) << c.name;
  }
}

TEST(RequestHead, AdmissionDecidesFromTheHeadAlone) {
  const std::vector<std::string> allowed = {"127.0.0.1"};
  // The last field tells whether any Host name will do: box.local is admitted under every, though
  // the list holds only 127.0.0.1. The rules point at allowed, which must outlive them.
  const AdmitRules loopback{kTok, &allowed, false};
  const AdmitRules every{kTok, &allowed, true};
  struct Case {
    std::string name, head;
    const AdmitRules* rules;
    // 0 admits the request; any other value is the HTTP status to refuse it with.
    int want;
  };
  const std::string own = "Host: 127.0.0.1:9\r\n";
  const std::string auth = "X-Mivra-Token: " + kTok + "\r\n";
  // The token is judged before the body: a chunked post gets 403 without it and 411 with it. A
  // length of 1048576 passes and 1048577 gets 413, as does a number too big for 64 bits, which
  // must not wrap round to a small one. Page paths need no token but refuse a body, POST and
  // OPTIONS. ParseHead has already decoded the path, so /%61pi/state counts as /api/state and
  // needs the token.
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
      {"post without length: an empty body", "POST /api/input HTTP/1.1\r\n" + own + auth, &loopback, 0},
      {"post, length at the cap", "POST /api/input HTTP/1.1\r\n" + own + auth + "Content-Length: 1048576\r\n",
       &loopback, 0},
      {"post, length over the cap", "POST /api/input HTTP/1.1\r\n" + own + auth + "Content-Length: 1048577\r\n",
       &loopback, 413},
      {"huge length", "POST /api/input HTTP/1.1\r\n" + own + auth + "Content-Length: 99999999999999999999999\r\n",
       &loopback, 413},
      {"two lengths", "POST /api/input HTTP/1.1\r\n" + own + auth + "Content-Length: 1\r\nContent-Length: 2\r\n",
       &loopback, 400},
      {"signed length", "POST /api/input HTTP/1.1\r\n" + own + auth + "Content-Length: -1\r\n", &loopback, 400},
      {"page with a body", "GET / HTTP/1.1\r\n" + own + "Content-Length: 1\r\n", &loopback, 400},
      {"page with an empty body", "GET / HTTP/1.1\r\n" + own + "Content-Length: 0\r\n", &loopback, 0},
      {"page, chunked", "GET / HTTP/1.1\r\n" + own + "Transfer-Encoding: chunked\r\n", &loopback, 400},
      {"page asked by HEAD", "HEAD /app.js HTTP/1.1\r\n" + own, &loopback, 0},
      {"page posted to", "POST / HTTP/1.1\r\n" + own + "Content-Length: 1000\r\n", &loopback, 403},
      {"page, other method", "OPTIONS / HTTP/1.1\r\n" + own, &loopback, 403},
      {"encoded api path without token", "GET /%61pi/state HTTP/1.1\r\n" + own, &loopback, 403},
  };
  for (const auto& c : cases) {
    // The heads above stop after their last field, so the blank line that ends them is added here.
    auto h = ParseHead(c.head + "\r\n");
    ASSERT_TRUE(h) << c.name;
    EXPECT_EQ(AdmitHead(*h, *c.rules), c.want) << c.name;
  }
}

}  // namespace
}  // namespace mivra::web
