/*
 * Sends real HTTP requests to a running panel over loopback and checks the status, headers and
 * body of the answers. The fixture's callbacks log what they were asked to do as text such as
 * "input:hello", and TakeCalls hands that log over, so a test can also tell that a refused request
 * never reached the session. Two derived fixtures change the wiring: one leaves the callbacks
 * unset, the other supplies the lists and installs. The last test builds its own server, because
 * it has to listen on every interface.
 */
#include <gtest/gtest.h>

#include "loopback_client.h"
#include "panel_fixture.h"
#include "web/records_json.h"

namespace mivra::web::testing {
namespace {

// Action routes demand this type: the same post without it, or with a form or text type, gets 415.
const std::string kJson = "Content-Type: application/json";

// A new action route belongs in this list, which drives both the missing-token and the
// wrong-method checks.
const std::vector<std::string> kPostRoutes = {
    "/api/input",        "/api/review",      "/api/ask-answer",  "/api/interrupt",          "/api/new",
    "/api/switch",       "/api/session-rename", "/api/session-delete", "/api/model",         "/api/mode",
    "/api/sandbox",      "/api/workingmode", "/api/lang",        "/api/compact",            "/api/mcp-add",
    "/api/mcp-delete",   "/api/skill-search", "/api/skill-install", "/api/skill-install-source",
    "/api/skill-delete"};
// Requested with GET. The last one has no handler, yet without the token it must answer 403 like
// the rest, so a stranger can't tell real routes from made-up ones.
const std::vector<std::string> kAnyRoutes = {"/api/events",   "/api/state",      "/api/files",
                                             "/api/mcp-list", "/api/skill-list", "/api/nope"};

using PanelRoutes = PanelTest;

TEST_F(PanelRoutes, EveryRouteRefusesRequestsWithoutTheToken) {
  for (const auto& path : kAnyRoutes) {
    // Both no token at all and a wrong one must give the same answer.
    for (const auto& extra : std::vector<std::string>{"", "?t=wrong"}) {
      auto r = Request(port, "GET", path + extra);
      ASSERT_TRUE(r) << path;
      EXPECT_EQ(r->status, 403) << path;
      EXPECT_EQ(r->body, "forbidden\n") << path;
    }
  }
  for (const auto& path : kPostRoutes) {
    // A cookie is never a token, even the right one: browsers send cookies to every port of a host.
    auto r = Request(port, "POST", path, {kJson, "X-Mivra-Token: wrong", "Cookie: mivra_token=" + kToken},
                     R"({"text":"x","id":"x"})");
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 403) << path;
  }
  // The posts above carried a usable body, so an empty log shows that the refusal came before any
  // callback.
  EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(PanelRoutes, PostOnlyRoutesRefuseOtherMethodsWith403) {
  for (const auto& path : kPostRoutes) {
    // The token and type are right here, which leaves the method as the only ground for the
    // refusal.
    for (const char* method : {"GET", "PUT", "DELETE"}) {
      auto r = Request(port, method, path, {Auth(), kJson}, R"({"text":"x"})");
      ASSERT_TRUE(r) << path;
      EXPECT_EQ(r->status, 403) << method << " " << path;
      EXPECT_EQ(r->body, "forbidden\n") << path;
    }
  }
  EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(PanelRoutes, TheTokenComesFromTheQueryOrTheHeaderAndThePageSetsNoCookie) {
  struct Case {
    std::string name, query;
    std::vector<std::string> headers;
    int status;
  };
  const std::string wrong = "X-Mivra-Token: nope";
  // One valid token is enough: a wrong one in the other place doesn't spoil it. A cookie counts
  // for nothing even when its value is right.
  const std::vector<Case> cases = {
      {"query token", "?t=" + kToken, {}, 200},
      {"header only", "", {Auth()}, 200},
      {"wrong query, right header", "?t=nope", {Auth()}, 200},
      {"right query, wrong header", "?t=" + kToken, {wrong}, 200},
      {"cookie only", "", {"Cookie: mivra_token=" + kToken}, 403},
      {"neither", "", {wrong}, 403},
  };
  for (const auto& c : cases) {
    auto r = Request(port, "GET", "/api/state" + c.query, c.headers);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name;
    // Checked on refusals too. The address may carry the token as ?t=, and this header keeps
    // browsers from passing that address on in Referer.
    EXPECT_EQ(r->Header("referrer-policy"), "no-referrer") << c.name;
  }
  // The page itself is public and comes out the same with or without the token.
  for (const std::string& query : std::vector<std::string>{"", "?t=" + kToken}) {
    auto r = Request(port, "GET", "/" + query);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, std::string(kPage[0].data));
    EXPECT_EQ(r->headers.count("set-cookie"), 0u);
    EXPECT_EQ(r->Header("cache-control"), "no-store");
    EXPECT_EQ(r->Header("referrer-policy"), "no-referrer");
    EXPECT_EQ(r->Header("x-content-type-options"), "nosniff");
    EXPECT_NE(r->Header("content-security-policy").find("script-src 'self'"), std::string::npos);
    // Other sites cannot even load the page's files to tell that a panel runs here.
    EXPECT_EQ(r->Header("cross-origin-resource-policy"), "same-origin");
  }
  auto head = Request(port, "HEAD", "/app.js");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  // HEAD reports the size GET would send, 14 for the script console.log(1), but sends no body.
  EXPECT_EQ(head->Header("content-length"), std::to_string(std::string_view(kPage[1].data).size()));
  EXPECT_EQ(head->body, "");
}

TEST_F(PanelRoutes, UnnamedPathsGoToTheFileHandler) {
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  // The token is sent with each path, so unknown /api paths get past the 403 and show their 404. A
  // trailing slash makes /api/events/ a different, unknown path.
  const std::vector<Case> cases = {
      {"/vendor/vue.global.prod.js", 200, "/* vue */"},
      {"/app.js", 200, "console.log(1)"},
      {"/api/nope", 404, "404 page not found\n"},
      {"/api/events/", 404, "404 page not found\n"},
      {"/vendor", 301, "/vendor/"},
      {"//vendor", 301, "/vendor/"},  // never the protocol-relative "//vendor/"
  };
  for (const auto& c : cases) {
    auto r = Request(port, "GET", c.path, {Auth()});
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path;
    // For a redirect the expected text is the Location header, otherwise the body.
    EXPECT_EQ(c.status == 301 ? r->Header("location") : r->body, c.body) << c.path;
  }
  EXPECT_EQ(Request(port, "GET", "/app.js", {Auth()})->Header("content-type"), "text/javascript; charset=utf-8");
}

TEST_F(PanelRoutes, ActionRoutesDecodeTheirBodiesAndCallTheirCallbacks) {
  struct Case {
    std::string path, body;
    int status;
    std::vector<std::string> calls;
  };
  // Unknown fields are ignored, while a wrong type or broken JSON gives 400. A missing field
  // counts as empty or false, so {} on review means "no". An empty text, id or role answers 204
  // without a call, but an empty answer or title is passed on. In mcp-add the logged order is
  // name, command, url, then arguments: name and url are trimmed, a url displaces the command, and
  // "  -y   pkg-name  " splits into -y and pkg-name.
  const std::vector<Case> cases = {
      {"/api/input", R"({"text":"hello","extra":1})", 204, {"input:hello"}},
      {"/api/input", R"({"text":""})", 204, {}},
      {"/api/input", "not json", 400, {}},
      {"/api/input", "", 400, {}},
      {"/api/input", R"({"text":5})", 400, {}},
      {"/api/review", R"({"approve":true})", 204, {"review:yes"}},
      {"/api/review", R"({})", 204, {"review:no"}},
      {"/api/review", R"({"approve":"yes"})", 400, {}},
      {"/api/ask-answer", R"({"answer":""})", 204, {"ask:"}},
      {"/api/ask-answer", R"({"answer":"{\"0\":\"a\"}"})", 204, {R"(ask:{"0":"a"})"}},
      {"/api/interrupt", "", 204, {"interrupt"}},
      {"/api/new", "", 204, {"new"}},
      {"/api/compact", "", 204, {"compact"}},
      {"/api/switch", R"({"id":"s2"})", 204, {"switch:s2"}},
      {"/api/switch", R"({"id":""})", 204, {}},
      {"/api/session-rename", R"({"id":"s1","title":""})", 204, {"rename:s1:"}},
      {"/api/session-rename", R"({"title":"t"})", 204, {}},
      {"/api/session-delete", R"({"id":"s3"})", 204, {"delete:s3"}},
      {"/api/model", R"({"role":"pro"})", 204, {"model:pro"}},
      {"/api/model", R"({"role":5})", 400, {}},
      {"/api/model", R"({})", 204, {}},
      {"/api/mode", R"({"mode":"plan"})", 204, {"mode:plan"}},
      {"/api/sandbox", R"({"mode":"docker"})", 204, {"sandbox:docker"}},
      {"/api/workingmode", R"({"mode":"openspec"})", 204, {"workingmode:openspec"}},
      {"/api/lang", R"({"lang":"zh"})", 204, {"lang:zh"}},
      {"/api/lang", "[1]", 400, {}},
      {"/api/mcp-delete", R"({"name":"fs"})", 204, {"mcp-delete:fs"}},
      {"/api/mcp-add", R"({"name":" web ","command":"npx","url":" http://h/mcp "})", 204, {"mcp-add:web||http://h/mcp"}},
      {"/api/mcp-add", R"({"name":"fs","command":"npx","args":"  -y   pkg-name  "})", 204, {"mcp-add:fs|npx||-y|pkg-name"}},
      {"/api/mcp-add", R"({"name":"fs","command":"npx"})", 204, {"mcp-add:fs|npx|"}},
      {"/api/skill-delete", R"({"name":"mine"})", 204, {}},
  };
  for (const auto& c : cases) {
    auto r = Request(port, "POST", c.path, {Auth(), kJson}, c.body);
    ASSERT_TRUE(r) << c.path << " " << c.body;
    EXPECT_EQ(r->status, c.status) << c.path << " " << c.body;
    EXPECT_EQ(r->body, c.status == 400 ? "bad request\n" : "") << c.path << " " << c.body;
    // TakeCalls also empties the log, so each case is compared with its own calls only.
    EXPECT_EQ(TakeCalls(), c.calls) << c.path << " " << c.body;
  }
  // A session whose queue is full refuses at once; the connection never waits for it.
  refuse = true;
  for (const auto& c : cases) {
    // These cases never get as far as a callback, so a full queue can't change their answer.
    if (c.calls.empty()) continue;
    auto r = Request(port, "POST", c.path, {Auth(), kJson}, c.body);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, 503) << c.path << " " << c.body;
    EXPECT_EQ(r->body, "busy\n") << c.path;
  }
  refuse = false;
  // The first body lacks a name; the second has one, but its command is blank once trimmed and its
  // url is empty. The message says that a name is needed and at least one of command and url.
  for (const auto& body : {R"({"name":"","url":"http://h"})", R"({"name":"x","command":"  ","url":""})"}) {
    auto r = Request(port, "POST", "/api/mcp-add", {Auth(), kJson}, body);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(r->body, "需要 name 且 command 或 url 至少其一\n");
  }
  // Covers the busy round as well: a refused action must leave nothing in the log.
  EXPECT_TRUE(TakeCalls().empty());
}

// A panel whose session never set a callback: each route says so, loudly,
// rather than answer as if the action had been taken.
class UnwiredPanel : public PanelTest {
 protected:
  // The base constructor has already run by now, so the flag can only steer what the fixture does
  // later; gtest calls SetUp after construction.
  UnwiredPanel() { wired = false; }
};

TEST_F(UnwiredPanel, ARouteWithoutItsCallbackAnswers500) {
  // Each body is complete enough to reach its callback. For review and ask-answer {} will do, as
  // they call back even when their field is missing.
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"/api/input", R"({"text":"x"})"},  {"/api/review", "{}"},        {"/api/ask-answer", "{}"},
      {"/api/interrupt", ""},             {"/api/new", ""},             {"/api/compact", ""},
      {"/api/switch", R"({"id":"s"})"},   {"/api/session-rename", R"({"id":"s","title":"t"})"},
      {"/api/session-delete", R"({"id":"s"})"}, {"/api/model", R"({"role":"pro"})"},
      {"/api/mode", R"({"mode":"plan"})"}, {"/api/sandbox", R"({"mode":"off"})"},
      {"/api/workingmode", R"({"mode":"x"})"}, {"/api/lang", R"({"lang":"zh"})"},
      {"/api/mcp-delete", R"({"name":"fs"})"}, {"/api/mcp-add", R"({"name":"fs","command":"npx"})"},
  };
  for (const auto& [path, body] : routes) {
    auto r = Request(port, "POST", path, {Auth(), kJson}, body);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 500) << path;
    EXPECT_EQ(r->body, "unwired\n") << path;
  }
  // Unlike the MCP and skill lists, which fall back to [], the file list reports the missing
  // callback.
  auto files = Request(port, "GET", "/api/files", {Auth()});
  EXPECT_EQ(files->status, 500);
  // Routes whose input skips the callback still answer as before.
  EXPECT_EQ(Request(port, "POST", "/api/input", {Auth(), kJson}, R"({"text":""})")->status, 204);
}

TEST_F(PanelRoutes, QueryRoutesAnswerJson) {
  Event user;
  user.Kind = "user_message";
  user.Text = "hi";
  // Puts something into the hub's state before it is read back. The expected snapshot is taken
  // after the reply, so nothing else may broadcast in between.
  hub->Broadcast(user);
  auto state = Request(port, "GET", "/api/state", {Auth()});
  EXPECT_EQ(state->status, 200);
  EXPECT_EQ(state->Header("content-type"), "application/json");
  EXPECT_EQ(state->Header("cache-control"), "no-store");
  EXPECT_EQ(state->body, SnapshotJSON(hub->SnapshotCopy()));

  // Without the session's lists wired in, the lists are empty, never made up.
  for (const char* path : {"/api/mcp-list", "/api/skill-list"}) {
    auto r = Request(port, "GET", path, {Auth()});
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_EQ(r->body, "[]") << path;
    EXPECT_EQ(r->Header("cache-control"), "no-store") << path;
  }
  // A search that can't run still answers with a results array, empty, beside the error.
  auto search = Request(port, "POST", "/api/skill-search", {Auth(), kJson}, R"({"query":"x"})");
  EXPECT_EQ(search->body, R"({"error":"skill search unavailable","results":[]})");
  // The blank src is caught before the missing service is noticed: this error says that src is
  // empty, while "repo" gets as far as "unavailable".
  auto install = Request(port, "POST", "/api/skill-install", {Auth(), kJson}, R"({"src":"  "})");
  EXPECT_EQ(install->body, R"({"ok":false,"error":"src 为空"})");
  install = Request(port, "POST", "/api/skill-install", {Auth(), kJson}, R"({"src":"repo"})");
  EXPECT_EQ(install->body, R"({"ok":false,"error":"skill install unavailable"})");
}

// The session's lists and installs, wired in before the panel serves.
class PanelWithServices : public PanelRoutes {
 protected:
  PanelWithServices() {
    server.callbacks.OnListFiles = [] { return std::vector<std::string>{"a.cpp", "dir/b.h"}; };
    server.services.ListMcpServers = [] { return std::vector<McpItem>{{"fs", "stdio", "npx -y fs"}}; };
    server.services.ListSkills = [] { return std::vector<SkillInfo>{{"mine", "my skill"}}; };
    server.services.SearchSkills = [](const base::Context& ctx, const std::string& q)
        -> base::Result<std::vector<SkillSearchItem>> {
      // The route must set a time limit on the context it hands to a search or an install.
      EXPECT_TRUE(ctx.Deadline());
      // Returns the query as the name, so the reply shows what the route made of it.
      return std::vector<SkillSearchItem>{{q, "d", "au", 3, 4, "src", "ref"}};
    };
    server.services.InstallSkillFromSource = [this](const base::Context& ctx, const std::string& id,
                                                    const std::string& ref) -> base::Result<std::string> {
      EXPECT_TRUE(ctx.Deadline());
      // The callback runs while the server handles a request and the test reads the field from its
      // own thread, hence the lock on both sides.
      std::lock_guard lock(mu);
      installed_from = id + "/" + ref;
      return std::string("got");
    };
  }
  std::string installed_from;  // guarded by mu
};

TEST_F(PanelWithServices, WiredServicesFeedTheListsAndInstalls) {
  EXPECT_EQ(Request(port, "GET", "/api/files", {Auth()})->body, R"(["a.cpp","dir/b.h"])");
  EXPECT_EQ(Request(port, "GET", "/api/mcp-list", {Auth()})->body,
            R"([{"name":"fs","transport":"stdio","detail":"npx -y fs"}])");
  EXPECT_EQ(Request(port, "GET", "/api/skill-list", {Auth()})->body,
            R"([{"name":"mine","description":"my skill","builtin":false}])");
  // The spaces round pdf are gone by the time the service sees it. The numbers 3 and 4 come back
  // as stars and downloads, which would show a swap of the two.
  EXPECT_EQ(Request(port, "POST", "/api/skill-search", {Auth(), kJson}, R"({"query":" pdf "})")->body,
            R"({"results":[{"name":"pdf","description":"d","author":"au","stars":3,"downloads":4,)"
            R"("sourceId":"src","remoteRef":"ref"}]})");
  // No sourceId is sent, so the route has to fill in its default, and the ref arrives trimmed as
  // r1.
  EXPECT_EQ(Request(port, "POST", "/api/skill-install-source", {Auth(), kJson}, R"({"remoteRef":" r1 "})")->body,
            R"({"ok":true,"name":"got"})");
  std::lock_guard lock(mu);
  EXPECT_EQ(installed_from, "clawhub/r1");
}

TEST_F(PanelRoutes, CrossSiteAndRebindingRequestsAreRefused) {
  const std::string own = "127.0.0.1:" + std::to_string(port);
  struct Case {
    std::string name;
    std::vector<std::string> headers;
    int status;
  };
  // A page on another site can make a browser send a form or plain-text post without asking first,
  // but not a JSON one, hence the 415s. The rebound case uses the right port, so the host name
  // alone is what gets it refused.
  const std::vector<Case> cases = {
      {"own origin", {"Origin: http://" + own, kJson}, 204},
      {"no origin", {kJson}, 204},
      {"localhost host", {"Host: localhost:" + std::to_string(port), kJson}, 204},
      {"foreign origin", {"Origin: http://evil.example", kJson}, 403},
      {"null origin", {"Origin: null", kJson}, 403},
      {"rebound host", {"Host: evil.example:" + std::to_string(port), kJson}, 403},
      {"form post", {"Content-Type: application/x-www-form-urlencoded"}, 415},
      {"text post", {"Content-Type: text/plain"}, 415},
      {"no content type", {}, 415},
  };
  for (const auto& c : cases) {
    auto headers = c.headers;
    // With the token on every request, a refusal can only come from the origin, the host or the
    // content type.
    headers.push_back(Auth());
    auto r = Request(port, "POST", "/api/input", headers, R"({"text":"rm -rf"})");
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name;
    // The status alone isn't enough: a refused command must not have reached the session either.
    EXPECT_EQ(TakeCalls(), c.status == 204 ? std::vector<std::string>{"input:rm -rf"} : std::vector<std::string>{})
        << c.name;
  }
  // A foreign Host is refused even with the token in the query.
  EXPECT_EQ(Request(port, "GET", "/?t=" + kToken, {"Host: evil.example"})->status, 403);
}

TEST_F(PanelRoutes, BodiesAreCheckedFromTheHeadAfterTheToken) {
  // This is 1048576 bytes, exactly the cap, and the 11 bytes of JSON round it take the body to
  // 1048587.
  const std::string big(1 << 20, 'x');
  struct Case {
    std::string name;
    std::vector<std::string> headers;
    std::string body;
    int status;
  };
  // The same oversized body gets 403 without the token and 413 with it, so a stranger learns
  // nothing about the limit.
  const std::vector<Case> cases = {
      {"over the cap, no token", {kJson}, R"({"text":")" + big + R"("})", 403},
      {"over the cap", {Auth(), kJson}, R"({"text":")" + big + R"("})", 413},
      {"within the cap", {Auth(), kJson}, R"({"text":")" + std::string(1000, 'y') + R"("})", 204},
  };
  for (const auto& c : cases) {
    auto r = Request(port, "POST", "/api/input", c.headers, c.body);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name;
  }
  // A chunked body has no length to check: refused whatever it holds.
  Conn chunked(port);
  // Only the head is sent, so the 411 has to come without waiting for a chunk.
  ASSERT_TRUE(chunked.Send("POST /api/input HTTP/1.1\r\nHost: 127.0.0.1\r\n" + Auth() + "\r\n" + kJson +
                           "\r\nTransfer-Encoding: chunked\r\n\r\n"));
  auto r = chunked.ReadReply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 411);
  // The log wasn't emptied in between, so this one entry is the post within the cap; the two
  // oversized ones and the chunked one added none.
  EXPECT_EQ(TakeCalls().size(), 1u);
}

TEST(PanelBinding, EveryInterfaceAcceptsAnyHostNameOnceTheTokenIsValid) {
  auto hub = std::make_shared<Hub>("f", "p", "/ws", "en");
  Server s(hub, kToken);
  // Port 0 lets the system choose a free port, which is then read from the returned URL. The check
  // comes before the thread starts, since leaving the test with an unjoined std::thread would end
  // the whole program.
  auto url = s.Listen("0.0.0.0", 0);
  ASSERT_TRUE(url) << url.error().Message();
  const int port = PortOf(*url);
  std::thread serving([&] { (void)s.Serve(); });
  // Neither name belongs to this machine's loopback address. With the token both are served;
  // without it they are refused, so accepting any host doesn't loosen the token rule.
  for (const char* host : {"Host: box.local", "Host: 10.9.8.7:1234"}) {
    EXPECT_EQ(Request(port, "GET", "/api/state", {host, "X-Mivra-Token: " + kToken})->status, 200) << host;
    EXPECT_EQ(Request(port, "GET", "/api/state", {host})->status, 403) << host;
  }
  // Close has to come first: Serve runs on the other thread until then, and join would wait for
  // it.
  s.Close();
  serving.join();
}

}  // namespace
}  // namespace mivra::web::testing
