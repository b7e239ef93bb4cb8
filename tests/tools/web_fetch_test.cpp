/*
 * Exercises WebFetch against a loopback HTTP server, from the URL check through redirects to the
 * text that comes back. A test registers answers by path, calls fetch with an address on that
 * server, then compares the reply's header lines and body, and in places the requests the server
 * recorded. Reduction to plain text, the character limit, the cap on the body size and the refused
 * addresses are covered in turn.
 */
#include "tools/web_fetch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/text.h"
#include "tests/support/http_server.h"

namespace mivra::tools {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using mivra::testing::Answer;
using mivra::testing::TestHttpServer;

ToolResult fetch(const std::string& url, nlohmann::json max_chars = nullptr) {
  ArgTable args{{"url", url}};
  // Null means the argument is left out, so the default limit applies.
  if (!max_chars.is_null()) args["max_chars"] = max_chars;
  return WebFetch(args);
}

class WebFetchTest : public ::testing::Test {
 protected:
  // Each test gets a new fixture, so routes and recorded requests start empty.
  TestHttpServer server_;
};

TEST_F(WebFetchTest, RedirectedPageIsReducedToItsText) {
  server_.Route("/start", Answer::Redirect("/page"));
  server_.Route("/page", Answer::Html("<html><head><script>alert('x')</script><style>p{}</style></head>"
                              "<body><nav>menu</nav><p>Tom &amp; Jerry &#8212; &quot;caf&eacute;&quot;</p>"
                              "<p>second</p></body></html>"));
  // The blanks and the newline around the address are trimmed; the "redirected from" line shows it
  // without them.
  const ToolResult r = fetch("  " + server_.Url("/start") + "\n");
  EXPECT_TRUE(r.Success);
  // Script, style and navigation disappear with their content, entities are decoded (&#8212; is
  // the dash), and a blank line separates the two paragraphs.
  const std::string text = "Tom & Jerry — \"café\"\n\nsecond";
  // The length counts characters, not bytes: the dash takes three bytes and é takes two, so a byte
  // count would be three higher.
  EXPECT_EQ(r.Output, "URL: " + server_.Url("/page") + "\n(redirected from " + server_.Url("/start") +
                          ")\nContent-Type: text/html; charset=utf-8\nLength: " +
                          std::to_string(base::RuneCount(text)) + " chars\n\n---\n\n" + text);

  // The first recorded request is the one to /start, before the redirect was followed.
  const auto seen = server_.Requests().front();
  EXPECT_THAT(seen.Header("User-Agent").value_or(""), HasSubstr("Chrome/120.0.0.0"));
  EXPECT_EQ(seen.Header("Accept-Language"), "zh-CN,zh;q=0.9,en;q=0.8");
  EXPECT_EQ(seen.Header("Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,text/plain;q=0.8,*/*;q=0.7");
}

TEST_F(WebFetchTest, NoRedirectNoteWithoutARedirect) {
  server_.Route("/", Answer::Html("<p>root</p>"));
  // The second address has no path, yet it is requested as "/". That difference alone must not be
  // reported as a redirect.
  for (const std::string& url : {server_.Url("/"), server_.Url("")}) {
    const ToolResult r = fetch(url);
    EXPECT_TRUE(r.Success) << r.Output;
    EXPECT_THAT(r.Output, Not(HasSubstr("redirected"))) << url;
  }
}

TEST_F(WebFetchTest, NonHTMLComesBackAsReceivedButTrimmedAndValid) {
  Answer json = Answer::Text("  {\"a\": \"<b>&amp;</b>\"}\n");
  json.content_type = "application/json";
  server_.Route("/data", json);
  server_.Route("/bytes", Answer::Text("ok \xff"));
  ToolResult r = fetch(server_.Url("/data"));
  EXPECT_TRUE(r.Success);
  // The body is 24 bytes as served and 21 characters once the two leading blanks and the newline
  // are gone. Tags and the entity stay, because only HTML is reduced.
  EXPECT_THAT(r.Output, HasSubstr("Content-Type: application/json\nLength: 21 chars\n\n---\n\n{\"a\": \"<b>&amp;</b>\"}"));
  r = fetch(server_.Url("/bytes"));
  EXPECT_TRUE(base::ValidUTF8(r.Output));
  // The byte 0xFF cannot occur in UTF-8, so it is replaced by U+FFFD to keep the reply valid.
  EXPECT_THAT(r.Output, HasSubstr("\n---\n\nok \uFFFD"));
}

TEST_F(WebFetchTest, MaxCharsCutsWithTheNote) {
  server_.Route("/long", Answer::Text(std::string(40000, 'x')));
  struct Case {
    // Values above 30000 are lowered to it; zero, negative and absent ones give 10000. From text
    // the leading digits are used, so "123abc" gives 123.
    nlohmann::json max_chars;
    int kept;
  } cases[] = {{50000, 30000}, {0, 10000}, {nullptr, 10000}, {"123abc", 123}, {-5, 10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_chars.dump());
    const ToolResult r = fetch(server_.Url("/long"), c.max_chars);
    EXPECT_TRUE(r.Success);
    const std::string k = std::to_string(c.kept);
    EXPECT_THAT(r.Output, HasSubstr("Length: 40000 chars (truncated to first " + k + ")\n\n---\n\n" +
                                    std::string(c.kept, 'x') + "\n\n[...内容已截断。如需更多,加大 max_chars "
                                    "或在原 URL 用浏览器看全文]"));
  }
}

TEST_F(WebFetchTest, BodyOverTheCapIsCutNotAnError) {
  // 3 MiB are served and 2 MiB are kept: 2 * 1024 * 1024 = 2097152. The length line counts the
  // kept part, so the full size does not appear in the reply.
  server_.Route("/huge", Answer::Text(std::string(3 * 1024 * 1024, 'y')));
  const ToolResult r = fetch(server_.Url("/huge"), 100);
  EXPECT_TRUE(r.Success) << r.Output.substr(0, 200);
  EXPECT_THAT(r.Output, HasSubstr("Length: 2097152 chars (truncated to first 100)"));
}

TEST_F(WebFetchTest, RedirectLoopStopsAtTen) {
  server_.Route("/loop", Answer::Redirect("/loop"));
  const ToolResult r = fetch(server_.Url("/loop"));
  EXPECT_FALSE(r.Success);
  EXPECT_THAT(r.Output, StartsWith("拉取失败: "));
  EXPECT_EQ(server_.Requests().size(), 11u);  // the request and ten redirects
}

TEST_F(WebFetchTest, FailuresAndRefusedAddresses) {
  server_.Route("/missing", Answer::Text("gone", 404));
  server_.Route("/to-file", Answer::Redirect("file:///etc/passwd"));
  server_.Route("/to-ftp", Answer::Redirect("ftp://127.0.0.1/x"));
  struct Case {
    std::string url;
    std::string want;  // whole output, or its start when it ends in ": "
  } cases[] = {
      {"", "url 不能为空"},
      {" \t ", "url 不能为空"},
      {"ftp://example.com/x", "url 必须以 http:// 或 https:// 开头"},
      {"HTTPS://example.com", "url 必须以 http:// 或 https:// 开头"},
      {"file:///etc/passwd", "url 必须以 http:// 或 https:// 开头"},
      {"/etc/passwd", "url 必须以 http:// 或 https:// 开头"},
      {server_.Url("/missing"), "拉取失败: HTTP 404"},
      {server_.Url("/to-file"), "拉取失败: "},
      {server_.Url("/to-ftp"), "拉取失败: "},
  };
  for (const Case& c : cases) {
    const ToolResult r = fetch(c.url);
    EXPECT_FALSE(r.Success) << c.url;
    // For errors below the HTTP level only the fixed prefix is compared, as the rest is the detail
    // of the failure.
    if (c.want.ends_with(": ")) {
      EXPECT_THAT(r.Output, StartsWith(c.want)) << c.url;
      // A passwd file normally holds a line starting with "root:", which would appear here if the
      // redirect to the file had been read.
      EXPECT_THAT(r.Output, Not(HasSubstr("root:"))) << c.url;
    } else {
      EXPECT_EQ(r.Output, c.want) << c.url;
    }
  }
  EXPECT_EQ(fetch(server_.Url("/missing")).Output, "拉取失败: HTTP 404");
  // A number is not converted to text; it fails like a missing address.
  EXPECT_FALSE(WebFetch({{"url", 42}}).Success);
}

}  // namespace
}  // namespace mivra::tools
