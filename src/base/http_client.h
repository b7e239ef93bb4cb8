#pragma once
// HTTP client on libcurl: one request type with time-outs, a body cap,
// redirects, environment proxies, a shared cookie store, and cancellation by
// Context. The body is read as lines (server-sent events), as chunks, or whole.
//
// A non-2xx status is not an error here: callers look at Status(). Error texts
// read "<METHOD> <url without query>: <what>" and never carry request headers
// or the query string, where credentials travel.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace mivra::base {

// Header fields in arrival order; names compare case-insensitively and a
// name may repeat (Set-Cookie).
class HttpHeaders {
 public:
  void Add(std::string name, std::string value);
  // Replaces every field of that name with one.
  void Set(std::string name, std::string value);
  // The first value, or nullopt.
  std::optional<std::string> Get(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const { return Get(name).has_value(); }
  const std::vector<std::pair<std::string, std::string>>& All() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

class CookieJar;
namespace detail {
void* CookieJarShare(const CookieJar& jar);  // the CURLSH handle
}

// An in-memory cookie store for every host, shared by all requests that carry
// it, from any thread. Cookies live as long as the jar.
class CookieJar {
 public:
  CookieJar();
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  struct Impl;

 private:
  friend void* detail::CookieJarShare(const CookieJar& jar);
  std::unique_ptr<Impl> impl_;
};

enum class Redirects { kFollow, kDontFollow };
enum class ProxySource { kEnvironment, kNone };
// What happens when the body passes max_body_bytes: fail the read, or end the
// body there and report Truncated().
enum class BodyCap { kFail, kCut };

// Durations of zero mean "no limit".
struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::string body;

  // Connection set-up, TLS handshake included.
  std::chrono::milliseconds connect_timeout{0};
  // From the start of the request to the final response headers (redirects included).
  std::chrono::milliseconds header_timeout{0};
  // Longest stretch with no byte received, headers or body.
  std::chrono::milliseconds idle_timeout{0};
  // The whole exchange, reading the body included.
  std::chrono::milliseconds time_limit{0};
  // A transfer that moves fewer than low_speed_bytes per second for the whole
  // low_speed_window fails; a window of zero turns the rule off.
  int64_t low_speed_bytes = 0;
  std::chrono::seconds low_speed_window{0};

  int64_t max_body_bytes = 0;  // 0: unlimited
  BodyCap body_cap = BodyCap::kFail;
  size_t max_line_bytes = 1 << 20;  // ReadLine fails on a longer line

  Redirects redirects = Redirects::kFollow;
  int max_redirects = 10;
  // kEnvironment: http_proxy, https_proxy and no_proxy as libcurl reads them,
  // and HTTP_PROXY (with NO_PROXY) for http URLs, which libcurl leaves alone.
  ProxySource proxy = ProxySource::kEnvironment;
  std::shared_ptr<CookieJar> cookies;  // null: no cookies kept or sent
};

// Errors a caller may want to tell apart (with Is()).
const Error& ErrHttpHeaderTimeout();  // "timed out awaiting response headers"
const Error& ErrHttpIdleTimeout();    // "idle time-out: no data received"
const Error& ErrHttpTimeLimit();      // "time limit exceeded"
const Error& ErrHttpBodyTooLarge();   // "response body too large"
const Error& ErrHttpLineTooLong();    // "line too long"
// The HTTP library could not be loaded; no request can be made in this process.
const Error& ErrHttpUnavailable();    // "HTTP client unavailable"

// An open response whose body is still arriving. Owned by one thread; the
// context given to OpenHttp may be cancelled from any thread and aborts the
// transfer promptly, even when the server is silent. Destroying the stream
// ends the connection.
class HttpStream {
 public:
  HttpStream(HttpStream&&) noexcept;
  HttpStream& operator=(HttpStream&&) noexcept;
  ~HttpStream();

  int Status() const;
  const HttpHeaders& Headers() const;
  // The URL of the final response, after redirects.
  const std::string& FinalUrl() const;

  // The next line without its "\n" or "\r\n"; a last line without an ending
  // is returned too; nullopt at the end of the body.
  Result<std::optional<std::string>> ReadLine();
  // Whatever body bytes are available next (waiting for some); nullopt at the end.
  Result<std::optional<std::string>> ReadChunk();
  // The rest of the body.
  Result<std::string> ReadAll();
  // The next max bytes of the body, fewer when it ends first; what follows
  // is left unread.
  Result<std::string> ReadUpTo(size_t max);

  // True once the body was cut at max_body_bytes (BodyCap::kCut).
  bool Truncated() const;

  struct Impl;

 private:
  friend Result<HttpStream> OpenHttp(const Context& ctx, const HttpRequest& req);
  explicit HttpStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;
  std::string final_url;
  std::string body;
  bool truncated = false;  // body cut at max_body_bytes
};

// Sends the request and returns once the final response headers arrived.
Result<HttpStream> OpenHttp(const Context& ctx, const HttpRequest& req);

// Sends the request and reads the whole body (mind max_body_bytes).
Result<HttpResponse> DoHttp(const Context& ctx, const HttpRequest& req);

// Starts opening libcurl on a detached thread, for a caller that knows a
// request will follow and has other start-up work to do meanwhile; the first
// request then waits only for what is left of the loading. The thread touches
// nothing but the library's once-made, never-destroyed state, so it may
// outlive any caller and the process may end while it runs.
void WarmHttp();

// Opens libcurl on the calling thread, unless it is open already, for a
// caller whose next step is a request and whose other threads are all made:
// while a thread opens a library, making another thread waits for it. A
// failure is left for the first request, which reports it.
void LoadHttp();

}  // namespace mivra::base
