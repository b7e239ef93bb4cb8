/*
 * Tests the Bing search tool in two layers: first the helpers that parse a result page, spot a
 * captcha page and escape a query, then whole searches by a BingProvider. For the latter, two
 * loopback servers take the place of the hosts, and the provider tries them in the order given in
 * its settings. It visits a host's home page before its first search there, then sends the query,
 * and moves to the next host when the answer is unusable. One provider keeps this state between
 * searches, so tests that depend on it reuse the same object.
 */
#include "tools/web_search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/http_server.h"

namespace mivra::tools {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using mivra::testing::Answer;
using mivra::testing::RecordedRequest;
using mivra::testing::TestHttpServer;

// The items differ in where their parts are found. The first has blanks and an entity in its
// address and a snippet broken over two lines; the second has a nested heading and takes its
// snippet from the caption's paragraph; the third has no snippet. The fourth link holds only an
// image and so has no title, and the fifth item lacks the b_algo class.
const char kResultsPage[] = R"(<html><body><ol id="b_results">
<li class="b_algo" data-id="1"><h2><a href=" https://example.com/a?x=1&amp;y=2 " h="ID=1">Example <strong>A</strong></a></h2>
  <div class="b_caption"><p class="b_lineclamp2 b_algoSlug">First &amp; best
  snippet</p></div></li>
<li class="b_algo"><div class="b_title"><h2 class="t"><a target="_blank" href="https://example.org/b">B &#8211; page</a></h2></div>
  <div class="b_caption b_rich"><div>x</div><p>Caption snippet</p></div></li>
<li class="b_algo"><h2><a href="https://example.net/c">No snippet</a></h2></li>
<li class="b_algo"><h2><a href="https://example.net/d"><img src="x"></a></h2><p class="b_lineclamp3">no title</p></li>
<li class="b_ad"><h2><a href="https://ads.example/">Ad</a></h2></li>
<li class="b_algo"><h2><a href="https://example.net/e">Fifth</a></h2></li>
</ol></body></html>)";

// The body is empty, so only the title can give this page away, and its tag is in capitals.
const char kCaptchaPage[] = R"(<html><head><TITLE>Verify you are human</TITLE></head><body></body></html>)";

TEST(BingPage, ParsesResultsInOrderUpToCount) {
  auto r = parseBingHTML(kResultsPage, 10);
  ASSERT_TRUE(r.ok()) << r.error().Message();
  // Six items give four results: the one without a title and the advertisement are left out.
  ASSERT_EQ(r->size(), 4u);
  EXPECT_EQ((*r)[0].URL, "https://example.com/a?x=1&y=2");
  EXPECT_EQ((*r)[0].Title, "Example A");
  // The line break and the indentation inside the snippet shrink to one space.
  EXPECT_EQ((*r)[0].Snippet, "First & best snippet");
  EXPECT_EQ((*r)[1].Title, "B – page");
  EXPECT_EQ((*r)[1].Snippet, "Caption snippet");
  EXPECT_EQ((*r)[2].Snippet, "");
  EXPECT_EQ((*r)[3].Title, "Fifth");

  r = parseBingHTML(kResultsPage, 2);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->size(), 2u);

  // Items without a usable link give an error and not an empty list, so a changed page layout is
  // not mistaken for a search without hits.
  r = parseBingHTML("<html><li class=\"b_algo\"><p>no link</p></li></html>", 5);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "HTML 结构变化导致 0 条结果可解析");
}

TEST(BingPage, CaptchaMarkersInAnyCase) {
  EXPECT_TRUE(looksLikeCaptcha(kCaptchaPage));
  EXPECT_TRUE(looksLikeCaptcha(R"(<div ID="CaptchaSection">)"));
  EXPECT_TRUE(looksLikeCaptcha(R"(<input name="cvid" value="1">)"));
  EXPECT_FALSE(looksLikeCaptcha(kResultsPage));
  // The bare word is not enough, or an ordinary page about captchas would be taken for a block
  // page.
  EXPECT_FALSE(looksLikeCaptcha("how to solve a captcha"));
}

TEST(BingPage, QueryEscape) {
  EXPECT_EQ(queryEscape("hello world!"), "hello+world%21");
  // Letters, digits and - _ . ~ stay as they are. Since a space becomes +, a real + has to become
  // %2B to be told apart from it.
  EXPECT_EQ(queryEscape("a-b_c.d~e&f=g/h+i"), "a-b_c.d~e%26f%3Dg%2Fh%2Bi");
  // One character, but three bytes in UTF-8, and each byte is escaped separately.
  EXPECT_EQ(queryEscape("中"), "%E4%B8%AD");
}

// Two loopback servers stand in for the engine's two hosts.
class WebSearchTest : public ::testing::Test {
 protected:
  static std::string hostOf(const TestHttpServer& s) { return "127.0.0.1:" + std::to_string(s.Port()); }

  // Each host carries its port and the scheme is plain http, so the addresses the provider builds
  // lead to the loopback servers. The first host is tried first.
  SearchSettings settings() const { return {{hostOf(first_), hostOf(second_)}, "http", std::chrono::seconds(30)}; }

  static std::vector<std::string> paths(const TestHttpServer& s) {
    std::vector<std::string> out;
    for (const RecordedRequest& r : s.Requests()) out.push_back(r.path);
    return out;
  }

  // The arguments are JSON so that tests can pass wrong types. A null max_results is left out of
  // the table, while a null query is passed on as null. The provider is a reference, so its
  // warm-up state and cookies carry over between calls.
  ToolResult search(BingProvider& p, nlohmann::json query, nlohmann::json max_results = nullptr) {
    ArgTable args{{"query", std::move(query)}};
    if (!max_results.is_null()) args["max_results"] = std::move(max_results);
    return webSearchWith(p, args);
  }

  TestHttpServer first_;
  TestHttpServer second_;
};

TEST_F(WebSearchTest, ResultsPageInTheExactFormat) {
  first_.Route("/", Answer::Html("<html>home</html>").Header("Set-Cookie", "MUID=abc; Path=/"));
  first_.Route("/search", Answer::Html(kResultsPage));
  BingProvider p(settings());
  // The page holds four results; the count of 3 goes into the request and also limits the list.
  const ToolResult r = search(p, "  hello world!  ", 3);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(r.Output,
            "搜索 \"hello world!\" 找到 3 条结果:\n\n"
            "1. Example A\n   https://example.com/a?x=1&y=2\n   First & best snippet\n\n"
            "2. B – page\n   https://example.org/b\n   Caption snippet\n\n"
            "3. No snippet\n   https://example.net/c\n\n");

  const auto reqs = first_.Requests();
  // Exactly the warm-up and the search; the checks below index both entries.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/");
  EXPECT_EQ(reqs[0].Header("Referer"), std::nullopt);
  EXPECT_EQ(reqs[1].query, "q=hello+world%21&count=3&FORM=PERE");
  // The search looks as if it came from the home page just visited, while the warm-up itself has
  // no referrer.
  EXPECT_EQ(reqs[1].Header("Referer"), "http://" + hostOf(first_) + "/");
  EXPECT_EQ(reqs[1].Header("Cookie"), "MUID=abc");  // set by the warm-up
  EXPECT_EQ(reqs[1].Header("User-Agent"), reqs[0].Header("User-Agent"));
  EXPECT_THAT(reqs[1].Header("User-Agent").value_or(""), HasSubstr("Chrome/126.0.0.0"));
  EXPECT_EQ(reqs[1].Header("Sec-Fetch-Mode"), "navigate");
  EXPECT_EQ(reqs[1].Header("Accept-Language"), "zh-CN,zh;q=0.9,en;q=0.8");
  // When the first host answers properly the second is not contacted, not even for a warm-up.
  EXPECT_TRUE(second_.Requests().empty());
}

TEST_F(WebSearchTest, WarmUpOncePerHostEvenWhenItFailed) {
  first_.Route("/", Answer::Text("down", 500));
  first_.Route("/search", Answer::Html(kResultsPage));
  BingProvider p(settings());
  EXPECT_TRUE(search(p, "one").Success);
  EXPECT_TRUE(search(p, "two").Success);
  // The 500 on the home page neither stops the first search nor causes a second warm-up before the
  // next one.
  EXPECT_THAT(paths(first_), ElementsAre("/", "/search", "/search"));
}

TEST_F(WebSearchTest, CaptchaOnTheFirstHostFallsBackToTheSecond) {
  // Neither server has a route for its home page here; the searches go ahead regardless.
  first_.Route("/search", Answer::Html(kCaptchaPage));
  second_.Route("/search", Answer::Html(kResultsPage));
  BingProvider p(settings());
  const ToolResult r = search(p, "q", 1);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(r.Output, "搜索 \"q\" 找到 1 条结果:\n\n1. Example A\n   https://example.com/a?x=1&y=2\n   First & best snippet\n\n");
}

TEST_F(WebSearchTest, CaptchaOnBothHostsGivesTheRateLimitAdvice) {
  first_.Route("/search", Answer::Html(kCaptchaPage));
  second_.Route("/search", Answer::Html(kCaptchaPage));
  BingProvider p(settings());
  const ToolResult r = search(p, "q");
  // The captcha reply has its own advice about rate limits; other errors get the network advice
  // checked in the next test.
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Output,
            "搜索失败 (Bing): Bing 返回了验证码页面(反爬触发,IP 可能被限频)\n\n"
            "Bing 反爬把请求识别成机器人,把你的 IP 暂时限频了。\n"
            "建议:① 换个网络(VPN / 移动热点);② 稍等几分钟让限频过期;③ 如频繁触发,后续可能要换搜索后端。");
}

TEST_F(WebSearchTest, LastHostErrorWithTheNetworkAdvice) {
  first_.Route("/search", Answer::Html(kCaptchaPage));
  second_.Route("/search", Answer::Text("busy", 503));
  BingProvider p(settings());
  const ToolResult r = search(p, "q");
  EXPECT_FALSE(r.Success);
  // Only the last host's error is reported. The captcha on the first host leaves no trace in the
  // text, and the advice follows the last error as well.
  EXPECT_EQ(r.Output, "搜索失败 (Bing): HTTP 503 from " + hostOf(second_) +
                          "\n\n可能是当前网络无法访问 Bing,稍后重试或检查网络。");

  // The same path now gives a page without result items, so the parser's error takes the place of
  // the HTTP status.
  second_.Route("/search", Answer::Html("<html><body>redesigned</body></html>"));
  EXPECT_EQ(search(p, "q").Output,
            "搜索失败 (Bing): HTML 结构变化导致 0 条结果可解析\n\n可能是当前网络无法访问 Bing,稍后重试或检查网络。");
}

TEST_F(WebSearchTest, ArgumentsAreReadLeniently) {
  first_.Route("/search", Answer::Html(kResultsPage));
  BingProvider p(settings());
  EXPECT_EQ(search(p, " \n").Output, "query 不能为空");
  EXPECT_EQ(search(p, 7).Output, "query 不能为空");
  EXPECT_FALSE(search(p, nullptr).Success);
  // Zero and a missing count give 5, 40 is capped at 15, digits in a string are read as a number,
  // and 3.9 is cut to 3.
  for (auto [given, asked] : std::vector<std::pair<nlohmann::json, std::string>>{
           {0, "5"}, {40, "15"}, {nullptr, "5"}, {"7", "7"}, {3.9, "3"}}) {
    // Stops on failure, because the next line reads the last recorded request and would otherwise
    // judge an older one.
    ASSERT_TRUE(search(p, "x", given).Success);
    EXPECT_THAT(first_.Requests().back().query, HasSubstr("&count=" + asked + "&")) << given.dump();
  }
}

}  // namespace
}  // namespace mivra::tools
