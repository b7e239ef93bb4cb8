// The transfer engine: one easy handle on its own multi handle, driven by the
// reading thread. Waiting happens in curl_multi_poll, which a cancelled
// context interrupts with curl_multi_wakeup, so a silent server never delays
// cancellation; the time-outs are deadlines checked between polls.

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>

#include "base/http_client.h"
#include "base/http_internal.h"

namespace mivra::base {

// fail() and onDone() wrap these sentinels behind the request prefix, so callers tell the cases
// apart with Is(), not by comparing texts.
const Error& ErrHttpHeaderTimeout() {
  static const Error* e = new Error(Error::Sentinel("timed out awaiting response headers"));
  return *e;
}
const Error& ErrHttpIdleTimeout() {
  static const Error* e = new Error(Error::Sentinel("idle time-out: no data received"));
  return *e;
}
const Error& ErrHttpTimeLimit() {
  static const Error* e = new Error(Error::Sentinel("time limit exceeded"));
  return *e;
}
const Error& ErrHttpBodyTooLarge() {
  static const Error* e = new Error(Error::Sentinel("response body too large"));
  return *e;
}
const Error& ErrHttpLineTooLong() {
  static const Error* e = new Error(Error::Sentinel("line too long"));
  return *e;
}

const Error& ErrHttpUnavailable() {
  static const Error* e = new Error(Error::Sentinel("HTTP client unavailable"));
  return *e;
}

namespace {

using std::chrono::milliseconds;

// The URL as error texts show it: without user information, query or fragment.
std::string urlForErrors(std::string_view url) {
  // Query and fragment go first, so an '@' or '/' inside them cannot be taken for part of the
  // host.
  url = url.substr(0, url.find_first_of("?#"));
  size_t scheme = url.find("://");
  size_t hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
  size_t hostEnd = url.find('/', hostStart);
  size_t at = url.substr(0, hostEnd).rfind('@');
  if (at != std::string_view::npos && at >= hostStart) {
    return std::string(url.substr(0, hostStart)) + std::string(url.substr(at + 1));
  }
  return std::string(url);
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Header lines arrive with their line ending, so the back also loses CR and LF.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

// The state of one transfer. Callbacks run inside curl_multi_perform on the reading thread, so the
// fields need no lock; another thread reaches only the multi handle, through the wake-up. libcurl
// keeps pointers to this object and to errbuf, so it must not move in memory: HttpStream moves
// just the unique_ptr to it.
struct HttpStream::Impl {
  Context ctx = Context::Background();
  std::string prefix;  // "GET http://host/path"
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  std::string request_body;  // libcurl reads it in place
  std::shared_ptr<CookieJar> jar;
  char errbuf[CURL_ERROR_SIZE] = {};
  Subscription wake;

  bool follow = true;
  milliseconds header_timeout{0}, idle_timeout{0}, time_limit{0};
  int64_t max_body = 0;
  BodyCap cap_mode = BodyCap::kFail;
  size_t max_line = 0;
  // start anchors the header and total limits; last_byte advances with each header line and body
  // piece and anchors the idle limit.
  Clock::time_point start, last_byte;

  // The header block being received; earlier blocks belong to redirects and
  // interim (1xx) answers.
  int block_status = 0;
  HttpHeaders block_headers;

  bool headers_final = false;
  int status = 0;
  HttpHeaders headers;
  std::string final_url;

  std::string buf;     // received body; unread from pos
  size_t pos = 0;
  size_t scanned = 0;  // unread bytes already known to hold no '\n'
  int64_t body_bytes = 0;
  bool truncated = false;
  bool too_large = false;
  bool finished = false;
  std::optional<Error> end_error;  // how the finished transfer failed, after its body
  std::optional<Error> failure;    // sticky once set; reported before any buffered body

  ~Impl() {
    wake.Reset();  // no wake-up may run against a freed multi handle
    // The easy handle goes before the multi handle it is attached to and before the header list it
    // refers to. The jar, a member, is released only after this body has run, so its share
    // outlives the transfer.
    endTransfer();
    if (multi != nullptr) curl_multi_cleanup(multi);
    curl_slist_free_all(header_list);
  }

  // Clears easy, so that fail(), onDone() and the destructor can each call this without freeing
  // the handle twice. Received bytes in buf stay readable.
  void endTransfer() {
    if (easy == nullptr) return;
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    easy = nullptr;
  }

  // Ends the transfer for good: later reads return the same failure. Must not be called from a
  // libcurl callback, where removing the handle is not allowed; callbacks report trouble through
  // their return value and pump() acts on it.
  Error fail(const Error& cause) {
    failure = Wrap(prefix, cause);
    endTransfer();
    return *failure;
  }

  // Needs a live easy handle, so it has to run before endTransfer(). The URL belongs to libcurl
  // and is copied.
  void makeFinal(int code) {
    headers_final = true;
    status = code;
    headers = std::move(block_headers);
    char* url = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    if (url != nullptr) final_url = url;
  }

  // A header block ends with an empty line; it is the final one unless it is
  // interim or libcurl is about to follow its Location.
  void onHeaderLine(std::string_view line) {
    last_byte = Clock::now();
    if (headers_final) return;  // trailers
    if (line.starts_with("HTTP/")) {
      size_t sp = line.find(' ');
      // In "HTTP/1.1 200 OK" the space is at 8, so the three characters from 9 give 200. Without a
      // space the status is 0 and the block is not taken as final.
      block_status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
      // A new status line starts a new block; fields of an earlier redirect or interim answer must
      // not leak into it.
      block_headers = HttpHeaders();
      return;
    }
    if (line == "\r\n" || line == "\n") {
      // While following, a 302 with Location waits for the next block; a 304, or a 302 without
      // Location, is the answer itself.
      bool redirect = follow && block_status >= 300 && block_status < 400 && block_headers.Has("Location");
      if (block_status >= 200 && !redirect) makeFinal(block_status);
      return;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    // Splits at the first colon, so "X-Time: 10:30" keeps "10:30" as its value.
    block_headers.Add(std::string(trimSpace(line.substr(0, colon))), std::string(trimSpace(line.substr(colon + 1))));
  }

  // Returning less than n makes libcurl end the transfer with a write error.
  size_t onBody(const char* data, size_t n) {
    last_byte = Clock::now();
    // Body bytes can come without a block that was judged final; the status then comes from
    // libcurl and the fields from the last block parsed.
    if (!headers_final) {
      long code = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
      makeFinal(static_cast<int>(code));
    }
    size_t take = n;
    // With a limit of 100 and 90 bytes stored, a piece of 30 adds 10 and returns 0, which stops
    // the transfer. A body of exactly 100 bytes passes and sets neither flag.
    if (max_body > 0 && body_bytes + static_cast<int64_t>(n) > max_body) {
      take = static_cast<size_t>(max_body - body_bytes);
      (cap_mode == BodyCap::kCut ? truncated : too_large) = true;
    }
    buf.append(data, take);
    body_bytes += static_cast<int64_t>(take);
    return take == n ? n : 0;
  }

  static size_t headerCb(char* data, size_t size, size_t n, void* self) {
    static_cast<Impl*>(self)->onHeaderLine(std::string_view(data, size * n));
    return size * n;
  }
  static size_t writeCb(char* data, size_t size, size_t n, void* self) {
    return static_cast<Impl*>(self)->onBody(data, size * n);
  }
  // A nonzero result aborts the transfer; onDone() then reports the context's cause instead of
  // libcurl's abort error.
  static int progressCb(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Impl*>(self)->ctx.Done() ? 1 : 0;
  }

  // A transfer that fails after the final headers still hands over the body
  // received so far; the failure comes after it (end_error).
  base::Status onDone(CURLcode code) {
    finished = true;
    // In kCut mode the write error is one onBody() provoked at the limit, so it counts as a normal
    // end.
    bool ok = code == CURLE_OK || (code == CURLE_WRITE_ERROR && truncated);
    if (!ok && ctx.Done()) return fail(*ctx.Cause());
    // errbuf holds the more specific text when libcurl filled it; otherwise the general text for
    // the code is used.
    Error err = too_large ? ErrHttpBodyTooLarge() : Error(errbuf[0] != '\0' ? errbuf : curl_easy_strerror(code));
    // Without final headers there is no response to hand over, so the failure is sticky at once
    // rather than left in end_error.
    if (!headers_final) {
      if (!ok) return fail(err);
      long http = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &http);
      makeFinal(static_cast<int>(http));
    }
    if (!ok) end_error = Wrap(prefix, err);
    endTransfer();
    return Ok();
  }

  // A limit of zero is off. The total limit is tested first, so it is the one reported when
  // several have passed. pump() calls this after curl_multi_perform, so data already waiting on
  // the socket can refresh last_byte before the idle test.
  base::Status checkDeadlines(Clock::time_point now) {
    if (time_limit.count() > 0 && now >= start + time_limit) return fail(ErrHttpTimeLimit());
    if (!headers_final && header_timeout.count() > 0 && now >= start + header_timeout) {
      return fail(ErrHttpHeaderTimeout());
    }
    if (idle_timeout.count() > 0 && now >= last_byte + idle_timeout) return fail(ErrHttpIdleTimeout());
    return Ok();
  }

  // Sleeps until the nearest active deadline, at most one second. Rounding up turns 0.4 ms into 1,
  // not 0, which would spin until the deadline; a deadline already passed gives 0.
  int pollMillis(Clock::time_point now) const {
    Clock::time_point wake_at = now + std::chrono::seconds(1);
    if (time_limit.count() > 0) wake_at = std::min(wake_at, start + time_limit);
    if (!headers_final && header_timeout.count() > 0) wake_at = std::min(wake_at, start + header_timeout);
    if (idle_timeout.count() > 0) wake_at = std::min(wake_at, last_byte + idle_timeout);
    auto ms = std::chrono::ceil<milliseconds>(wake_at - now).count();
    return static_cast<int>(std::max<int64_t>(ms, 0));
  }

  // Runs the transfer until want() holds, the body ended or the transfer failed.
  template <typename Want>
  base::Status pump(Want want) {
    // want() comes first, so buffered data is served without touching the network. Ok also means
    // the body ended with want() still false, so callers must look at the buffer again.
    while (!want()) {
      if (failure) return *failure;
      if (finished) return Ok();
      if (ctx.Done()) return fail(*ctx.Cause());
      int running = 0;
      CURLMcode mc = curl_multi_perform(multi, &running);
      if (mc != CURLM_OK) return fail(Error(curl_multi_strerror(mc)));
      // The multi handle has just this one transfer, so zero running means it is over. The loop
      // goes round again because the last step may have delivered what want() looks for.
      if (running == 0) {
        int queued = 0;
        CURLMsg* msg = curl_multi_info_read(multi, &queued);
        MIVRA_TRY(onDone(msg != nullptr ? msg->data.result : CURLE_RECV_ERROR));
        continue;
      }
      // The step above may have filled the buffer; polling now would delay data that is already
      // here.
      if (want()) break;
      Clock::time_point now = Clock::now();
      MIVRA_TRY(checkDeadlines(now));
      // A wake-up sent before the poll begins makes it return at once, so a cancellation between
      // the check above and this call is not lost.
      curl_multi_poll(multi, nullptr, 0, pollMillis(now), nullptr);
    }
    return Ok();
  }

  size_t unread() const { return buf.size() - pos; }

  // scanned counts from pos, so it restarts whenever pos moves. The consumed front is erased only
  // when it exceeds both 64 KiB and half the buffer: with 100 of 150 KiB read, 50 KiB are moved.
  // Each erase thus moves fewer bytes than were consumed, which keeps many short reads cheap.
  void consume(size_t n) {
    pos += n;
    scanned = 0;
    if (pos == buf.size()) {
      buf.clear();
      pos = 0;
    } else if (pos > (64 << 10) && pos > buf.size() / 2) {
      buf.erase(0, pos);
      pos = 0;
    }
  }

  // Index of the next '\n' in the unread bytes, or npos.
  size_t findNewline() {
    // Resumes where the last search stopped: with pos 10 and 500 bytes scanned it starts at 510,
    // so a long line arriving in pieces is not searched from its start each time.
    size_t at = buf.find('\n', pos + scanned);
    if (at == std::string::npos) scanned = unread();
    return at;
  }

  base::Status configure(const HttpRequest& req);
};

base::Status HttpStream::Impl::configure(const HttpRequest& req) {
  for (const auto& [name, value] : req.headers.All()) {
    // A line break would start another header field, and a colon in the name would move the split
    // between name and value. The error shows "?" for a name with a break, to stay on one line,
    // and leaves the value out.
    if (name.empty() || hasLineBreak(name) || name.find(':') != std::string::npos || hasLineBreak(value)) {
      return fail(Error("invalid header field name or value: " + (hasLineBreak(name) ? std::string("?") : name)));
    }
    // libcurl takes "Name:" as an order to drop the field; "Name;" sends it with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    header_list = curl_slist_append(header_list, line.c_str());
  }
  // A body is sent at once rather than after a "100 Continue" that many servers never send.
  if (!req.headers.Has("Expect")) header_list = curl_slist_append(header_list, "Expect:");

  curl_easy_setopt(easy, CURLOPT_URL, req.url.c_str());
  // Keeps libcurl from using signals for its time-outs, which does not work in a program with
  // several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  // Set for the first URL and for redirects alike, so a Location naming another scheme, such as
  // file, ends in an error.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(req.max_redirects));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's answer is no response
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::headerCb);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::writeCb);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::progressCb);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
  // The progress callback is off by default, and without it ctx would not be checked inside a long
  // curl_multi_perform.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  // Zero sets nothing, so libcurl's own connect limit stays in force.
  if (req.connect_timeout.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connect_timeout.count()));
  }
  if (req.low_speed_window.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(req.low_speed_bytes));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(req.low_speed_window.count()));
  }
  // Loopback URLs bypass proxies whatever the request asks for. If neither branch applies, nothing
  // is set and libcurl consults the environment itself.
  if (req.proxy == ProxySource::kNone || detail::IsLoopbackUrl(req.url)) {
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
  } else if (std::optional<detail::ExplicitProxy> p = detail::UpperCaseHttpProxy(req.url)) {
    // libcurl copies both texts.
    curl_easy_setopt(easy, CURLOPT_PROXY, p->proxy.c_str());
    if (!p->no_proxy.empty()) curl_easy_setopt(easy, CURLOPT_NOPROXY, p->no_proxy.c_str());
  }
  if (jar) {
    curl_easy_setopt(easy, CURLOPT_SHARE, static_cast<CURLSH*>(detail::CookieJarShare(*jar)));
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // turns the cookie engine on
  }

  // POST goes through libcurl's own form so that 301-303 turn it into GET as browsers do.
  if (req.method == "HEAD") {
    // Tells libcurl that no body follows; with just the method name changed it would wait for the
    // announced length.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (req.method != "GET" && req.method != "POST") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  if (!request_body.empty() || req.method == "POST") {
    // The explicit size lets the body hold NUL bytes and makes an empty POST send zero bytes.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request_body.data());
  }
  return Ok();
}

HttpStream::HttpStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, as unique_ptr needs for deletion. A moved-from stream
// has no Impl and may only be assigned to or destroyed.
HttpStream::HttpStream(HttpStream&&) noexcept = default;
HttpStream& HttpStream::operator=(HttpStream&&) noexcept = default;
HttpStream::~HttpStream() = default;

int HttpStream::Status() const { return impl_->status; }
const HttpHeaders& HttpStream::Headers() const { return impl_->headers; }
const std::string& HttpStream::FinalUrl() const { return impl_->final_url; }
// Settled only once the body has been read to its end or to the limit.
bool HttpStream::Truncated() const { return impl_->truncated; }

Result<std::optional<std::string>> HttpStream::ReadLine() {
  Impl& s = *impl_;
  if (s.failure) return *s.failure;
  if (s.ctx.Done()) return s.fail(*s.ctx.Cause());
  size_t nl = std::string::npos;
  // Also stops once more than max_line bytes are unread, so a line that never ends cannot fill
  // memory.
  MIVRA_TRY(s.pump([&] {
    nl = s.findNewline();
    return nl != std::string::npos || s.unread() > s.max_line;
  }));
  // Lines completed before a failed end are still handed out; end_error appears only when no
  // newline is left.
  if (nl == std::string::npos) {
    if (s.unread() > s.max_line) return s.fail(ErrHttpLineTooLong());
    if (s.end_error) return *s.end_error;  // a cut-off last line is not a line
    if (s.unread() == 0) return std::optional<std::string>();
    nl = s.buf.size();  // the last line has no ending
  }
  size_t end = nl;
  // For "ab\r\n" at pos 0, nl is 3 and end 2: the line is "ab" and 4 bytes are consumed. The test
  // against pos keeps an empty line from looking at a byte already read.
  if (end > s.pos && s.buf[end - 1] == '\r') --end;
  std::string line = s.buf.substr(s.pos, end - s.pos);
  // Needed besides the check above: an overlong line and its newline can arrive in one step.
  if (line.size() > s.max_line) return s.fail(ErrHttpLineTooLong());
  // Without a final newline nl equals the buffer size, and stepping past it would overrun the
  // buffer.
  s.consume(std::min(nl + 1, s.buf.size()) - s.pos);
  return std::optional<std::string>(std::move(line));
}

Result<std::optional<std::string>> HttpStream::ReadChunk() {
  Impl& s = *impl_;
  if (s.failure) return *s.failure;
  if (s.ctx.Done()) return s.fail(*s.ctx.Cause());
  MIVRA_TRY(s.pump([&] { return s.unread() > 0; }));
  // Buffered bytes are handed out before end_error, so a reader sees all that arrived before the
  // failure.
  if (s.unread() == 0) {
    if (s.end_error) return *s.end_error;
    return std::optional<std::string>();
  }
  std::string chunk = s.buf.substr(s.pos);
  s.consume(s.unread());
  return std::optional<std::string>(std::move(chunk));
}

Result<std::string> HttpStream::ReadAll() {
  Impl& s = *impl_;
  if (s.failure) return *s.failure;
  if (s.ctx.Done()) return s.fail(*s.ctx.Cause());
  // Never satisfied, so this runs to the end of the body. A failed end returns the error and not
  // the part received.
  MIVRA_TRY(s.pump([] { return false; }));
  if (s.end_error) return *s.end_error;
  std::string rest = s.buf.substr(s.pos);
  s.consume(s.unread());
  return rest;
}

Result<std::string> HttpStream::ReadUpTo(size_t max) {
  Impl& s = *impl_;
  if (s.failure) return *s.failure;
  if (s.ctx.Done()) return s.fail(*s.ctx.Cause());
  MIVRA_TRY(s.pump([&] { return s.unread() >= max; }));
  // A failure counts only if it left too few bytes: asking for 100 with 120 buffered returns 100
  // and keeps 20. A clean end simply gives a shorter result.
  if (s.unread() < max && s.end_error) return *s.end_error;
  const size_t n = std::min(max, s.unread());
  std::string head = s.buf.substr(s.pos, n);
  s.consume(n);
  return head;
}

Result<HttpStream> OpenHttp(const Context& ctx, const HttpRequest& req) {
  std::string prefix = req.method + " " + urlForErrors(req.url);
  MIVRA_TRY_CTX(prefix, detail::EnsureCurl());
  auto impl = std::make_unique<HttpStream::Impl>();
  HttpStream::Impl& s = *impl;
  s.ctx = ctx;
  s.prefix = std::move(prefix);
  s.follow = req.redirects == Redirects::kFollow;
  s.header_timeout = req.header_timeout;
  s.idle_timeout = req.idle_timeout;
  s.time_limit = req.time_limit;
  s.max_body = req.max_body_bytes;
  s.cap_mode = req.body_cap;
  s.max_line = req.max_line_bytes;
  s.request_body = req.body;
  s.jar = req.cookies;
  s.multi = curl_multi_init();
  s.easy = curl_easy_init();
  // If one handle was made and the other not, the Impl destructor frees the one that exists.
  if (s.multi == nullptr || s.easy == nullptr) return s.fail(Error("cannot start a transfer"));
  MIVRA_TRY(s.configure(req));
  // Both clocks start before the first step, so connecting counts against the header, idle and
  // total limits.
  s.start = s.last_byte = Clock::now();
  curl_multi_add_handle(s.multi, s.easy);
  CURLM* multi = s.multi;
  // curl_multi_wakeup is the multi call that may come from another thread. The raw pointer stays
  // valid because the destructor resets wake before freeing the handle.
  s.wake = ctx.OnDone([multi] { curl_multi_wakeup(multi); });
  // Body bytes that arrive along with the headers wait in buf for the first read.
  MIVRA_TRY(s.pump([&] { return s.headers_final; }));
  return HttpStream(std::move(impl));
}

Result<HttpResponse> DoHttp(const Context& ctx, const HttpRequest& req) {
  HttpStream stream = MIVRA_TRY(OpenHttp(ctx, req));
  HttpResponse resp;
  // Read before the fields below, since truncation is known only after the body has ended.
  resp.body = MIVRA_TRY(stream.ReadAll());
  resp.status = stream.Status();
  resp.headers = stream.Headers();
  resp.final_url = stream.FinalUrl();
  resp.truncated = stream.Truncated();
  return resp;
}

}  // namespace mivra::base
