/*
 * Fetches a web page and turns it into a text report for the model. WebFetch checks the address,
 * downloads with a blocking request, reduces HTML to its main text or takes another body as it is
 * apart from repairing its UTF-8, and report adds the header and shortens the text. Two limits
 * apply at different stages: one on the bytes of the body during the download, one on the
 * characters of the text afterwards.
 */
#include "tools/web_fetch.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>

#include "base/http_client.h"
#include "base/text.h"
#include "tools/html_text.h"

namespace mivra::tools {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kDefaultMaxChars = 10000;
constexpr int64_t kMaxMaxChars = 30000;

constexpr const char* kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";
constexpr const char* kAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,text/plain;q=0.8,*/*;q=0.7";
constexpr const char* kAcceptLanguage = "zh-CN,zh;q=0.9,en;q=0.8";

bool hasWebScheme(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

// url in the normal form the client reports final addresses in ("http://h"
// becomes "http://h/"), so that only a real redirect reads as one; url itself
// when it cannot be parsed.
std::string normalURL(const std::string& url) {
  // Owned by the pointer so that each early return releases the handle.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return url;
  char* out = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &out, 0) != CURLUE_OK || out == nullptr) return url;
  std::string normal(out);
  // The client allocated this string for the caller, so it is copied first and then released with
  // the client's own function.
  curl_free(out);
  return normal;
}

std::string report(const std::string& requested, const FetchedPage& page, std::string_view text, int64_t max_chars) {
  const size_t count = base::RuneCount(text);
  // max_chars must not be negative: the cast would make it huge and nothing would be cut. The
  // count is taken before the cut, so 25000 characters with a limit of 10000 read "25000 chars
  // (truncated to first 10000)".
  const bool cut = count > static_cast<size_t>(max_chars);
  if (cut) text = base::RunePrefix(text, static_cast<size_t>(max_chars));

  std::string out = "URL: " + page.final_url + "\n";
  if (page.final_url != requested && page.final_url != normalURL(requested)) {
    out += "(redirected from " + requested + ")\n";
  }
  // The server chooses this value, so it is made valid UTF-8 like the body.
  out += "Content-Type: " + base::ToValidUTF8(page.content_type) + "\n";
  if (cut) {
    out += "Length: " + std::to_string(count) + " chars (truncated to first " + std::to_string(max_chars) + ")\n";
  } else {
    out += "Length: " + std::to_string(count) + " chars\n";
  }
  out += "\n---\n\n";
  out += text;
  if (cut) out += "\n\n[...内容已截断。如需更多,加大 max_chars 或在原 URL 用浏览器看全文]";
  return out;
}

}  // namespace

// Searches within the value because parameters may follow the type, as in "Text/HTML;
// charset=utf-8".
bool isHTMLType(std::string_view content_type) {
  const std::string lower = base::ToLower(content_type);
  return lower.find("text/html") != std::string::npos || lower.find("application/xhtml") != std::string::npos;
}

base::Result<FetchedPage> fetchURL(std::string_view url) {
  base::HttpRequest req;
  req.url = std::string(url);
  req.headers.Set("User-Agent", kUserAgent);
  req.headers.Set("Accept", kAccept);
  req.headers.Set("Accept-Language", kAcceptLanguage);
  req.time_limit = 15s;
  req.max_body_bytes = kFetchBodyCap;
  req.body_cap = base::BodyCap::kCut;
  req.redirects = base::Redirects::kFollow;
  req.max_redirects = 10;
  // The background context is not tied to the calling turn, so the time limit above is what bounds
  // the wait.
  auto resp = base::DoHttp(base::Context::Background(), req);
  if (!resp.ok()) return resp.error();
  // Other success codes fail too: 204 gives "HTTP 204".
  if (resp->status != 200) return base::Error("HTTP " + std::to_string(resp->status));
  // A missing Content-Type becomes "", which isHTMLType rejects, so such a page is handled as
  // plain text.
  return FetchedPage{std::move(resp->body), resp->headers.Get("Content-Type").value_or(""),
                     std::move(resp->final_url)};
}

ToolResult WebFetch(const ArgTable& args) {
  const std::string url(base::TrimSpace(argStr(args, "url")));
  if (url.empty()) return Fail("url 不能为空");
  if (!hasWebScheme(url)) return Fail("url 必须以 http:// 或 https:// 开头");
  const int64_t max_chars = argCount(args, "max_chars", kDefaultMaxChars, kMaxMaxChars);

  auto page = fetchURL(url);
  if (!page.ok()) return Fail("拉取失败: " + page.error().Message());
  // The model reads the text as UTF-8; a page in a broken or other encoding
  // must not make the request that carries it invalid.
  const std::string text =
      isHTMLType(page->content_type) ? extractMainText(page->body) : base::ToValidUTF8(page->body);
  // Trimmed before counting, so white space around the text does not use up max_chars.
  return {report(url, *page, base::TrimSpace(text), max_chars), true};
}

}  // namespace mivra::tools
