/*
 * Searches the web by fetching Bing result pages and turning them into text for the model. A tool
 * call is checked in webSearchWith, then the provider tries its hosts in order until one yields
 * results. Warm-up visits and searches go through the same request builder, so they share headers,
 * limits and one cookie store. A host's front page is requested before its first search, so that
 * its cookies can be in the store by then. Failures travel up as base::Error and become text at
 * the tool boundary.
 */
#include "tools/web_search.h"

#include <array>
#include <random>

#include "base/text.h"
#include "skill/url_escape.h"

namespace mivra::tools {
namespace {

constexpr int kDefaultResults = 5;
constexpr int kMaxResults = 15;
// Result pages are a few hundred KiB; the cap only keeps a misbehaving
// server from filling memory.
constexpr int64_t kSearchBodyCap = 8 * 1024 * 1024;

constexpr std::array<const char*, 3> kUserAgents = {
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 "
    "Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 "
    "Safari/537.36",
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36",
};

std::string pickUserAgent() {
  // One generator per thread, so concurrent searches draw without a lock.
  thread_local std::mt19937 rng{std::random_device{}()};
  // Both bounds are inclusive, hence the - 1: three agents give an index of 0, 1 or 2.
  std::uniform_int_distribution<size_t> pick(0, kUserAgents.size() - 1);
  return kUserAgents[pick(rng)];
}

void setBrowserHeaders(base::HttpRequest& req, const std::string& user_agent, const std::string& referer) {
  req.headers.Set("User-Agent", user_agent);
  req.headers.Set("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;q=0.8");
  req.headers.Set("Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8");
  req.headers.Set("Sec-Fetch-Site", "same-origin");
  req.headers.Set("Sec-Fetch-Mode", "navigate");
  req.headers.Set("Sec-Fetch-User", "?1");
  req.headers.Set("Sec-Fetch-Dest", "document");
  req.headers.Set("Upgrade-Insecure-Requests", "1");
  // The warm-up visit passes "" and sends no Referer; a search names the host's front page.
  if (!referer.empty()) req.headers.Set("Referer", referer);
}

std::string searchAdvice(const base::Error& err) {
  // Compared by identity, not by message text. Other failures, an HTTP status or an unreadable
  // page included, get the network advice below.
  if (err.Is(ErrCaptcha())) {
    return "Bing 反爬把请求识别成机器人,把你的 IP 暂时限频了。\n"
           "建议:① 换个网络(VPN / 移动热点);② 稍等几分钟让限频过期;③ 如频繁触发,后续可能要换搜索后端。";
  }
  return "可能是当前网络无法访问 Bing,稍后重试或检查网络。";
}

}  // namespace

std::string queryEscape(std::string_view s) { return skill::QueryEscape(s); }

BingProvider::BingProvider(SearchSettings settings)
    : settings_(std::move(settings)), cookies_(std::make_shared<base::CookieJar>()) {}

BingProvider& bingProvider() {
  static BingProvider* provider = new BingProvider();  // never destroyed: searches may run during exit
  return *provider;
}

std::string BingProvider::origin(const std::string& host) const { return settings_.scheme + "://" + host + "/"; }

base::HttpRequest BingProvider::request(std::string url, const std::string& user_agent,
                                        const std::string& referer) const {
  base::HttpRequest req;
  req.url = std::move(url);
  setBrowserHeaders(req, user_agent, referer);
  req.time_limit = settings_.time_limit;
  req.max_body_bytes = kSearchBodyCap;
  req.body_cap = base::BodyCap::kCut;
  // The same jar in each request: what the warm-up stores is there for the search that follows.
  req.cookies = cookies_;
  return req;
}

void BingProvider::warmCookies(const std::string& host, const std::string& user_agent) {
  // The answer only matters for the cookies it sets; DoHttp reads the body
  // to its end, as a browser would.
  (void)base::DoHttp(base::Context::Background(), request(origin(host), user_agent, ""));
}

base::Result<std::vector<webResult>> BingProvider::bingFetch(const std::string& host, std::string_view query,
                                                             int count) {
  // Picked once, so that the warm-up and the search present the same browser.
  const std::string user_agent = pickUserAgent();
  bool first_visit = false;
  {
    std::lock_guard lock(warmed_mu_);
    // insert().second is true for one caller per host, so a single thread does the warm-up. The
    // host is marked before the visit: a failed visit is not repeated, and a thread arriving
    // meanwhile searches at once without waiting for the cookies.
    first_visit = warmed_.insert(host).second;
  }
  if (first_visit) warmCookies(host, user_agent);

  // origin() ends in "/", so the path starts without one. The query "a b" with count 5 gives
  // "search?q=a+b&count=5&FORM=PERE"; escaping keeps an "&" in the query from starting another
  // parameter.
  const std::string url = origin(host) + "search?q=" + queryEscape(query) + "&count=" + std::to_string(count) +
                          "&FORM=PERE";
  auto resp = base::DoHttp(base::Context::Background(), request(url, user_agent, origin(host)));
  if (!resp.ok()) return resp.error();
  if (resp->status != 200) return base::Error("HTTP " + std::to_string(resp->status) + " from " + host);
  // Tested before parsing, so that a captcha page is reported as such and not as a page without
  // readable results.
  if (looksLikeCaptcha(resp->body)) return ErrCaptcha();
  return parseBingHTML(resp->body, count);
}

base::Result<std::vector<webResult>> BingProvider::search(std::string_view query, int count) {
  base::Error last("no search host configured");
  for (const std::string& host : settings_.hosts) {
    auto results = bingFetch(host, query, count);
    // An empty list also moves on to the next host, but leaves last as it was. The initial text of
    // last therefore comes back only when no host reported an error, as with an empty host list.
    if (results.ok() && !results->empty()) return results;
    if (!results.ok()) last = results.error();
  }
  return last;
}

ToolResult webSearchWith(BingProvider& provider, const ArgTable& args) {
  const std::string query(base::TrimSpace(argStr(args, "query")));
  // A query of blanks alone is refused here, before any request is made.
  if (query.empty()) return {"query 不能为空", false};
  const int64_t count = argCount(args, "max_results", kDefaultResults, kMaxResults);

  auto results = provider.search(query, static_cast<int>(count));
  if (!results.ok()) {
    return {"搜索失败 (Bing): " + results.error().Message() + "\n\n" + searchAdvice(results.error()), false};
  }
  return {formatWebResults(query, *results), true};
}

ToolResult WebSearch(const ArgTable& args) { return webSearchWith(bingProvider(), args); }

}  // namespace mivra::tools
