#include "web/request_head.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"
#include "web/request_guard.h"

namespace mivra::web {

namespace {

std::string_view chompCR(std::string_view line) {
  return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
}

// The methods whose requests the HTTP library reads a body for even without
// a Content-Length (until the peer closes).
bool expectsBody(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" || method == "PRI";
}

const char* reason(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

const char* body(int status) {
  switch (status) {
    case 400: return "bad request\n";
    case 403: return "forbidden\n";
    case 411: return "length required\n";
    case 413: return "request body too large\n";
    case 431: return "request header too large\n";
    case 503: return "too many connections\n";
    default: return "error\n";
  }
}

}  // namespace

std::string RequestHead::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k == name) return v;
  }
  return "";
}

size_t RequestHead::Count(std::string_view name) const {
  return static_cast<size_t>(std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return h.first == name; }));
}

std::optional<std::string> RequestHead::Query(std::string_view name) const {
  size_t q = target.find('?');
  if (q == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(target).substr(q + 1);
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view part = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    size_t eq = part.find('=');
    if (part.substr(0, eq) == name) return std::string(eq == std::string_view::npos ? "" : part.substr(eq + 1));
  }
  return std::nullopt;
}

size_t HeadLength(std::string_view data) {
  // Leading empty lines before a request line are allowed and skipped.
  size_t start = data.find_first_not_of("\r\n");
  if (start == std::string_view::npos) return std::string_view::npos;
  for (size_t nl = data.find('\n', start); nl != std::string_view::npos; nl = data.find('\n', nl + 1)) {
    if (nl + 1 < data.size() && data[nl + 1] == '\n') return nl + 2;
    if (nl + 2 < data.size() && data[nl + 1] == '\r' && data[nl + 2] == '\n') return nl + 3;
  }
  return std::string_view::npos;
}

std::optional<RequestHead> ParseHead(std::string_view block) {
  block = block.substr(std::min(block.size(), block.find_first_not_of("\r\n")));
  RequestHead h;
  size_t nl = block.find('\n');
  if (nl == std::string_view::npos) return std::nullopt;
  std::string_view line = chompCR(block.substr(0, nl));
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.substr(sp2 + 1).rfind("HTTP/1.", 0) != 0) return std::nullopt;
  h.method = std::string(line.substr(0, sp1));
  h.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  h.path = h.target.substr(0, h.target.find('?'));
  for (size_t pos = nl + 1; pos < block.size();) {
    size_t next = block.find('\n', pos);
    if (next == std::string_view::npos) next = block.size();
    line = chompCR(block.substr(pos, next - pos));
    pos = next + 1;
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    h.headers.emplace_back(base::ToLower(line.substr(0, colon)), std::string(base::TrimSpace(line.substr(colon + 1))));
  }
  return h;
}

bool NeedsToken(std::string_view path) { return path == "/api" || path.rfind("/api/", 0) == 0; }

int AdmitHead(const RequestHead& head, const AdmitRules& rules) {
  const std::string host = head.Header("host");
  if (!rules.any_host && !HostAllowed(host, rules.allowed_hosts ? *rules.allowed_hosts : std::vector<std::string>{})) {
    return 403;
  }
  if (head.Count("origin") > 0 && !OriginAllowed(head.Header("origin"), host)) return 403;
  if (NeedsToken(head.path)) {
    auto query = head.Query("t");
    bool ok = query && TokenEquals(rules.token, *query);
    if (!ok && head.Count(kTokenHeader) > 0) ok = TokenEquals(rules.token, head.Header(kTokenHeader));
    if (!ok) return 403;
  }
  // A chunked body has no length to check up front: the page never sends one.
  if (head.Count("transfer-encoding") > 0) return 411;
  const size_t lengths = head.Count("content-length");
  if (lengths == 0) return expectsBody(head.method) ? 411 : 0;
  if (lengths > 1) return 400;
  const std::string value = head.Header("content-length");
  unsigned long long n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || ec == std::errc::result_out_of_range) return value.empty() ? 400 : 413;
  if (ec != std::errc() || end != value.data() + value.size()) return 400;
  return n > kMaxBody ? 413 : 0;
}

std::string ClosingAnswer(int status) {
  const std::string text = body(status);
  return "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(text.size()) +
         "\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer"
         "\r\nCache-Control: no-store\r\n\r\n" +
         text;
}

}  // namespace mivra::web
