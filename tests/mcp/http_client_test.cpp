/*
 * Drives the MCP client and its HTTP transport against an in-process HTTP server and checks both
 * directions: what goes on the wire and what is made of the answers. serveMcp plays a whole server
 * for the tests that go through Client::Connect; others give a bare HttpTransport one canned
 * answer, or feed lines straight into readSSEResponse with no network at all. The test server
 * records requests, so a test can look afterwards at what was sent, or see that nothing was.
 */
#include <gtest/gtest.h>

#include "mcp/client.h"
#include "mcp/http_transport.h"
#include "tests/support/http_server.h"

namespace mivra::mcp {
namespace {

using mivra::testing::Answer;
using mivra::testing::RecordedRequest;
using mivra::testing::Step;
using mivra::testing::TestHttpServer;
using nlohmann::json;

std::string reply(const json& id, const json& result) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}.dump();
}

// A server that answers the handshake as JSON (giving a session id) and
// everything else as an event stream with noise before the reply.
void serveMcp(TestHttpServer& server) {
  server.Respond("/mcp", [](const RecordedRequest& req) -> std::optional<Answer> {
    const json msg = json::parse(req.body);
    const std::string method = msg.value("method", "");
    if (method == "initialize") {
      Answer a = Answer::Text(reply(msg["id"], {{"protocolVersion", "2024-11-05"}}));
      a.content_type = "application/json";
      return a.Header("Mcp-Session-Id", "session-1");
    }
    // A message without an id is a notification: JSON-RPC allows no reply to it, so it gets 202
    // and an empty body.
    if (!msg.contains("id")) return Answer::Text("", 202);
    // The tool list is the result for a request that is neither initialize nor tools/call.
    json result = {{"tools", json::array({{{"name", "echo"}, {"description", "Echoes"}}})}};
    if (method == "tools/call") {
      result = {{"content", json::array({{{"type", "text"}, {"text", msg["params"]["arguments"]["text"]}}})}};
    }
    // The matching reply comes last. Before it come a comment line, a stream id (9, not a JSON-RPC
    // id), a notification without an id and a reply to id 12345. A client that took the first data
    // line, or the first reply, would fail.
    return Answer::Events({
        Step::Send(": keep-alive\n\nevent: message\nid: 9\n"),
        Step::Event(R"({"jsonrpc":"2.0","method":"notifications/progress","params":{}})"),
        Step::Event(reply(12345, json::object())),
        Step::Event(reply(msg["id"], result)),
    });
  });
}

TEST(HttpClient, HandshakeListAndCallOverJsonAndEventStreams) {
  TestHttpServer server;
  serveMcp(server);
  // The header names are in lower case on purpose for the checks below: "accept" has to replace
  // the client's own "Accept", not travel beside it.
  ServerConfig cfg{"web", "", {}, {}, server.Url("/mcp"), {{"accept", "application/json"}, {"x-token", "t<1>"}}};
  auto c = Client::Connect(cfg);
  ASSERT_TRUE(c.ok()) << c.error().Message();
  auto tools = (*c)->ListTools();
  ASSERT_TRUE(tools.ok()) << tools.error().Message();
  ASSERT_EQ(tools->size(), 1u);
  EXPECT_EQ((*c)->CallTool("echo", {{"text", "hi & bye"}}).text, "hi & bye");

  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 4u);
  const std::vector<std::string> bodies = {
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"mivra","version":"1"},"protocolVersion":"2024-11-05"}})",
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
      R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{}})",
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"arguments":{"text":"hi \u0026 bye"},"name":"echo"}})",
  };
  for (size_t i = 0; i < reqs.size(); ++i) {
    EXPECT_EQ(reqs[i].method, "POST");
    EXPECT_EQ(reqs[i].body, bodies[i]);
    EXPECT_EQ(reqs[i].Header("Content-Type"), "application/json");
    EXPECT_EQ(reqs[i].Header("Accept"), "application/json");  // the configured one wins
    EXPECT_EQ(reqs[i].headers.Values("Accept").size(), 1u);
    EXPECT_EQ(reqs[i].Header("X-Token"), "t<1>");
    // The session id learned from the handshake goes with everything after it.
    EXPECT_EQ(reqs[i].Header("Mcp-Session-Id"), i == 0 ? std::nullopt : std::optional<std::string>("session-1"));
  }
}

TEST(HttpClient, DefaultAcceptOffersBothReplyForms) {
  TestHttpServer server;
  serveMcp(server);
  ASSERT_TRUE(Client::Connect({"web", "", {}, {}, server.Url("/mcp"), {}}).ok());
  EXPECT_EQ(server.Requests().at(0).Header("Accept"), "application/json, text/event-stream");
}

TEST(HttpClient, AnErrorStatusGivesTheStartOfTheBodyTrimmed) {
  TestHttpServer server;
  // The body is 2 + 9998 = 10000 bytes. The expected 4094 letters are the first 4096 bytes less
  // the leading space and newline: the cut comes first, then the trimming. The other order would
  // leave 4096 letters.
  server.Route("/mcp", Answer::Text(" \n" + std::string(9998, 'e'), 500));
  HttpTransport t(server.Url("/mcp"), {});
  auto r = t.call(base::Context::Background(), "tools/list", json::object());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "HTTP 500: " + std::string(4094, 'e'));
}

// A JSON answer is read no further than a message may be long (the server
// sends 17 MiB in one string), and one just under the cap still decodes.
TEST(HttpClient, AJsonBodyPastTheMessageCapIsRefused) {
  TestHttpServer server;
  // Builds a reply whose only variable part is the string. Its id is 1, the number a new transport
  // gives its first call, and each half of the test uses a new transport.
  auto body = [](size_t fill) { return R"({"jsonrpc":"2.0","id":1,"result":{"x":")" + std::string(fill, 'a') + "\"}}"; };
  Answer big = Answer::Text(body(17 << 20));
  big.content_type = "application/json";
  server.Route("/big", big);
  HttpTransport t(server.Url("/big"), {});
  auto r = t.call(base::Context::Background(), "tools/list", json::object());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "response body too large");

  // The text around the fill is 42 bytes, so this body is 16 MiB - 100 + 42, or 58 bytes short of
  // 16 MiB.
  Answer fits = Answer::Text(body((16 << 20) - 100));
  fits.content_type = "application/json";
  server.Route("/fits", fits);
  HttpTransport near(server.Url("/fits"), {});
  auto ok = near.call(base::Context::Background(), "tools/list", json::object());
  ASSERT_TRUE(ok.ok()) << ok.error().Message();
  EXPECT_EQ((*ok)["x"].get<std::string>().size(), size_t{(16 << 20) - 100});
}

TEST(HttpClient, RedirectsAreNotFollowed) {
  TestHttpServer server;
  serveMcp(server);
  // A 307 keeps the method and body, so a client that followed it would repeat the handshake at
  // /mcp, get a good answer and connect.
  server.Route("/moved", Answer::Redirect("/mcp", 307));
  auto c = Client::Connect({"web", "", {}, {}, server.Url("/moved"), {{"Authorization", "Bearer secret"}}});
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().Message().rfind("MCP 握手失败: HTTP 307", 0), 0u) << c.error().Message();
  EXPECT_EQ(server.Requests().size(), 1u);  // the credentials went nowhere else
}

TEST(HttpClient, AConfiguredHeaderWithALineBreakIsRefusedBeforeAnythingIsSent) {
  // A list file edited by hand is not checked on the way in.
  TestHttpServer server;
  serveMcp(server);
  // Written out as it stands, this value would end the X-Token line and start a header of its own.
  // The error names the header but does not show the value.
  auto c = Client::Connect({"web", "", {}, {}, server.Url("/mcp"), {{"X-Token", "t\r\nX-Evil: 1"}}});
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().Message(), "MCP header \"X-Token\" 的值含控制字符(如换行),已拒绝");
  EXPECT_TRUE(server.Requests().empty());
}

TEST(EventStream, FindsTheReplyWithItsIdAndDecodesEachDataLineAlone) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string want;  // the result, or the error text
    bool ok;
  };
  const std::string err = "SSE 流未返回 id=7 的响应";
  // The first row passes over a line that is no JSON and a reply to id 6, and accepts spaces
  // around the value. In the third row an SSE parser would join the two data lines into one value;
  // here each is decoded alone, neither half parses, and the stream counts as ended without a
  // reply.
  const std::vector<Case> cases = {
      {"reply after noise",
       {"event: message", "id: 1", R"(data: {"jsonrpc":"2.0","method":"notifications/message"})", "",
        "data: not json", R"(data: {"jsonrpc":"2.0","id":6,"result":{"n":6}})",
        R"(data:   {"jsonrpc":"2.0","id":7,"result":{"n":7}}  )"},
       R"({"n":7})", true},
      {"error member", {R"(data: {"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"nope"}})"},
       "mcp rpc error -32601: nope", false},
      {"one value over two data lines", {R"(data: {"jsonrpc":"2.0","id":7,)", R"(data: "result":{}})"}, err, false},
      {"stream ends first", {R"(data: {"jsonrpc":"2.0","id":8,"result":{}})"}, err, false},
  };
  for (const Case& c : cases) {
    size_t next = 0;
    auto r = readSSEResponse(
        [&]() -> base::Result<std::optional<std::string>> {
          // An empty optional marks the end of the stream, as distinct from an empty line, which
          // is an ordinary string.
          if (next == c.lines.size()) return std::optional<std::string>();
          return std::optional<std::string>(c.lines[next++]);
        },
        7);
    ASSERT_EQ(r.ok(), c.ok) << c.name;
    EXPECT_EQ(r.ok() ? r->dump() : r.error().Message(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace mivra::mcp
