#pragma once
// The Search tool: the public Bing result pages read as HTML (no API key),
// with a browser's headers, a cookie store shared by every search of the
// process and a warm-up visit to each host's front page before its first
// search. Safe on any thread: the cookie store is thread-safe and the
// warmed-host table has its own lock, never held during a request.

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_client.h"
#include "base/result.h"
#include "tools/tool.h"

namespace mivra::tools {

struct webResult {
  std::string Title;
  std::string URL;
  std::string Snippet;  // may be empty
};

struct SearchSettings {
  // Tried in order; the first with results wins: the engine's host for
  // mainland China, then its global one.
  std::vector<std::string> hosts = {"cn.bing.com", "www.bing.com"};
  std::string scheme = "https";
  // Per request: connection, redirects and body together.
  std::chrono::milliseconds time_limit{12000};
};

// "Bing 返回了验证码页面(反爬触发,IP 可能被限频)", recognised by identity.
const base::Error& ErrCaptcha();

class BingProvider {
 public:
  explicit BingProvider(SearchSettings settings = {});
  BingProvider(const BingProvider&) = delete;
  BingProvider& operator=(const BingProvider&) = delete;

  // Each host in order until one gives results; the last host's error when
  // none does.
  base::Result<std::vector<webResult>> search(std::string_view query, int count);

  // One search on one host, warming the host first when this process has
  // not tried to yet.
  base::Result<std::vector<webResult>> bingFetch(const std::string& host, std::string_view query, int count);

 private:
  // GETs the host's front page so that its cookies are set; every failure is
  // ignored.
  void warmCookies(const std::string& host, const std::string& user_agent);
  base::HttpRequest request(std::string url, const std::string& user_agent, const std::string& referer) const;
  std::string origin(const std::string& host) const;

  const SearchSettings settings_;
  const std::shared_ptr<base::CookieJar> cookies_;
  std::mutex warmed_mu_;
  std::set<std::string> warmed_;  // guarded by warmed_mu_; only grows
};

// The provider the Search tool uses, created on first use with the default
// settings; lives as long as the process.
BingProvider& bingProvider();

// The query component form: blanks as "+", everything but letters, digits
// and "-_.~" percent-encoded.
std::string queryEscape(std::string_view s);

// True when the page holds one of the engine's captcha markers (any case).
bool looksLikeCaptcha(std::string_view body);

// At most count results from a result page, in page order; the error
// "HTML 结构变化导致 0 条结果可解析" when none can be read.
base::Result<std::vector<webResult>> parseBingHTML(std::string_view html, int count);

std::string formatWebResults(std::string_view query, const std::vector<webResult>& results);

// Arguments: query (required), max_results (1..15, default 5).
ToolResult WebSearch(const ArgTable& args);
// WebSearch through the given provider.
ToolResult webSearchWith(BingProvider& provider, const ArgTable& args);

}  // namespace mivra::tools
