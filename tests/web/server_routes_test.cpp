#include <gtest/gtest.h>

#include "loopback_client.h"
#include "panel_fixture.h"
#include "web/records_json.h"

namespace mivra::web::testing {
namespace {

const std::string kJson = "Content-Type: application/json";

const std::vector<std::string> kPostRoutes = {
    "/api/input",        "/api/review",      "/api/ask-answer",  "/api/interrupt",          "/api/new",
    "/api/switch",       "/api/session-rename", "/api/session-delete", "/api/model",         "/api/mode",
    "/api/sandbox",      "/api/workingmode", "/api/lang",        "/api/compact",            "/api/mcp-add",
    "/api/mcp-delete",   "/api/skill-search", "/api/skill-install", "/api/skill-install-source",
    "/api/skill-delete"};
const std::vector<std::string> kAnyRoutes = {"/",          "/api/events",     "/api/state", "/api/files",
                                             "/api/mcp-list", "/api/skill-list", "/api/nope"};

using PanelRoutes = PanelTest;

TEST_F(PanelRoutes, EveryRouteRefusesRequestsWithoutTheToken) {
  for (const auto& path : kAnyRoutes) {
    for (const auto& extra : std::vector<std::string>{"", "?t=wrong"}) {
      auto r = Request(port, "GET", path + extra);
      ASSERT_TRUE(r) << path;
      EXPECT_EQ(r->status, 403) << path;
      EXPECT_EQ(r->body, "forbidden\n") << path;
    }
  }
  for (const auto& path : kPostRoutes) {
    auto r = Request(port, "POST", path, {kJson, "Cookie: mivra_token=wrong"}, R"({"text":"x","id":"x"})");
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 403) << path;
  }
  EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(PanelRoutes, PostOnlyRoutesRefuseOtherMethodsWith403) {
  for (const auto& path : kPostRoutes) {
    for (const char* method : {"GET", "PUT", "DELETE"}) {
      auto r = Request(port, method, path, {Cookie(), kJson}, R"({"text":"x"})");
      ASSERT_TRUE(r) << path;
      EXPECT_EQ(r->status, 403) << method << " " << path;
      EXPECT_EQ(r->body, "forbidden\n") << path;
    }
  }
  EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(PanelRoutes, PageSetsTheCookieOnlyFromTheQueryToken) {
  struct Case {
    std::string name, query;
    std::vector<std::string> headers;
    int status;
    bool sets_cookie;
  };
  const std::vector<Case> cases = {
      {"query token", "?t=" + kToken, {}, 200, true},
      {"cookie only", "", {Cookie()}, 200, false},
      {"wrong query, right cookie", "?t=nope", {Cookie()}, 200, false},
      {"right query, wrong cookie", "?t=" + kToken, {"Cookie: mivra_token=nope"}, 200, true},
      {"neither", "", {"Cookie: mivra_token=nope"}, 403, false},
  };
  for (const auto& c : cases) {
    auto r = Request(port, "GET", "/" + c.query, c.headers);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name;
    const std::string cookie = r->Header("set-cookie");
    if (c.sets_cookie) {
      EXPECT_EQ(cookie, "mivra_token=" + kToken + "; Path=/; HttpOnly; SameSite=Strict") << c.name;
    } else {
      EXPECT_EQ(cookie, "") << c.name;
    }
    if (c.status == 200) {
      EXPECT_EQ(r->body, std::string(kPage[0].data)) << c.name;
      EXPECT_EQ(r->Header("cache-control"), "no-store");
      EXPECT_EQ(r->Header("x-content-type-options"), "nosniff");
      EXPECT_NE(r->Header("content-security-policy").find("script-src 'self'"), std::string::npos);
    }
  }
}

TEST_F(PanelRoutes, UnnamedPathsGoToTheFileHandler) {
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"/vendor/vue.global.prod.js", 200, "/* vue */"},
      {"/app.js", 200, "console.log(1)"},
      {"/api/nope", 404, "404 page not found\n"},
      {"/api/events/", 404, "404 page not found\n"},
      {"/vendor", 301, ""},
  };
  for (const auto& c : cases) {
    auto r = Request(port, "GET", c.path, {Cookie()});
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path;
    if (c.status != 301) {
      EXPECT_EQ(r->body, c.body) << c.path;
    }
  }
  EXPECT_EQ(Request(port, "GET", "/app.js", {Cookie()})->Header("content-type"), "text/javascript; charset=utf-8");
}

TEST_F(PanelRoutes, ActionRoutesDecodeTheirBodiesAndCallTheirCallbacks) {
  struct Case {
    std::string path, body;
    int status;
    std::vector<std::string> calls;
  };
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
    auto r = Request(port, "POST", c.path, {Cookie(), kJson}, c.body);
    ASSERT_TRUE(r) << c.path << " " << c.body;
    EXPECT_EQ(r->status, c.status) << c.path << " " << c.body;
    EXPECT_EQ(r->body, c.status == 400 ? "bad request\n" : "") << c.path << " " << c.body;
    EXPECT_EQ(TakeCalls(), c.calls) << c.path << " " << c.body;
  }
  // A session whose queue is full refuses at once; the connection never waits for it.
  refuse = true;
  for (const auto& c : cases) {
    if (c.calls.empty()) continue;
    auto r = Request(port, "POST", c.path, {Cookie(), kJson}, c.body);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, 503) << c.path << " " << c.body;
    EXPECT_EQ(r->body, "busy\n") << c.path;
  }
  refuse = false;
  for (const auto& body : {R"({"name":"","url":"http://h"})", R"({"name":"x","command":"  ","url":""})"}) {
    auto r = Request(port, "POST", "/api/mcp-add", {Cookie(), kJson}, body);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(r->body, "需要 name 且 command 或 url 至少其一\n");
  }
  EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(PanelRoutes, QueryRoutesAnswerJson) {
  Event user;
  user.Kind = "user_message";
  user.Text = "hi";
  hub->Broadcast(user);
  auto state = Request(port, "GET", "/api/state", {Cookie()});
  EXPECT_EQ(state->status, 200);
  EXPECT_EQ(state->Header("content-type"), "application/json");
  EXPECT_EQ(state->body, SnapshotJSON(hub->SnapshotCopy()));

  // Without the session's lists wired in, the lists are empty, never made up.
  for (const char* path : {"/api/files", "/api/mcp-list", "/api/skill-list"}) {
    auto r = Request(port, "GET", path, {Cookie()});
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_EQ(r->body, "[]") << path;
  }
  auto search = Request(port, "POST", "/api/skill-search", {Cookie(), kJson}, R"({"query":"x"})");
  EXPECT_EQ(search->body, R"({"error":"skill search unavailable","results":[]})");
  auto install = Request(port, "POST", "/api/skill-install", {Cookie(), kJson}, R"({"src":"  "})");
  EXPECT_EQ(install->body, R"({"ok":false,"error":"src 为空"})");
  install = Request(port, "POST", "/api/skill-install", {Cookie(), kJson}, R"({"src":"repo"})");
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
      EXPECT_TRUE(ctx.Deadline());
      return std::vector<SkillSearchItem>{{q, "d", "au", 3, 4, "src", "ref"}};
    };
    server.services.InstallSkillFromSource = [this](const base::Context& ctx, const std::string& id,
                                                    const std::string& ref) -> base::Result<std::string> {
      EXPECT_TRUE(ctx.Deadline());
      std::lock_guard lock(mu);
      installed_from = id + "/" + ref;
      return std::string("got");
    };
  }
  std::string installed_from;  // guarded by mu
};

TEST_F(PanelWithServices, WiredServicesFeedTheListsAndInstalls) {
  EXPECT_EQ(Request(port, "GET", "/api/files", {Cookie()})->body, R"(["a.cpp","dir/b.h"])");
  EXPECT_EQ(Request(port, "GET", "/api/mcp-list", {Cookie()})->body,
            R"([{"name":"fs","transport":"stdio","detail":"npx -y fs"}])");
  EXPECT_EQ(Request(port, "GET", "/api/skill-list", {Cookie()})->body,
            R"([{"name":"mine","description":"my skill","builtin":false}])");
  EXPECT_EQ(Request(port, "POST", "/api/skill-search", {Cookie(), kJson}, R"({"query":" pdf "})")->body,
            R"({"results":[{"name":"pdf","description":"d","author":"au","stars":3,"downloads":4,)"
            R"("sourceId":"src","remoteRef":"ref"}]})");
  EXPECT_EQ(Request(port, "POST", "/api/skill-install-source", {Cookie(), kJson}, R"({"remoteRef":" r1 "})")->body,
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
    headers.push_back(Cookie());
    auto r = Request(port, "POST", "/api/input", headers, R"({"text":"rm -rf"})");
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name;
    EXPECT_EQ(TakeCalls(), c.status == 204 ? std::vector<std::string>{"input:rm -rf"} : std::vector<std::string>{})
        << c.name;
  }
  // A foreign Host is refused even with the token in the query.
  EXPECT_EQ(Request(port, "GET", "/?t=" + kToken, {"Host: evil.example"})->status, 403);
}

TEST_F(PanelRoutes, OversizedBodiesAreRefusedBeforeTheTokenIsChecked) {
  const std::string big(1 << 20, 'x');
  auto r = Request(port, "POST", "/api/input", {kJson}, R"({"text":")" + big + R"("})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
  r = Request(port, "POST", "/api/input", {Cookie(), kJson}, R"({"text":")" + std::string(1000, 'y') + R"("})");
  EXPECT_EQ(r->status, 204);
  EXPECT_EQ(TakeCalls().size(), 1u);
}

}  // namespace
}  // namespace mivra::web::testing
