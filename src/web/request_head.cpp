#include "web/request_head.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"
#include "web/request_guard.h"

namespace mivra::web {

namespace {

// Spaces and tabs only, as the library trims a value.
std::string_view trimBlanks(std::string_view v) {
  const size_t b = v.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return v.substr(b, v.find_last_not_of(" \t") - b + 1);
}

bool tokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Visible ASCII, white space and bytes of UTF-8: no control character but tab.
bool valueChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u == '\t' || (u >= 0x20 && u != 0x7f);
}

bool targetChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u != 0x7f;
}

// The methods the library knows; it refuses any other.
bool knownMethod(std::string_view m) {
  for (std::string_view k : {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH"}) {
    if (m == k) return true;
  }
  return false;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path as the library decodes it ("%xx" escapes, '+' kept); nullopt for
// a NUL, which would end the library's text early, and for its "%uXXXX" form,
// which we do not decode.
std::optional<std::string> percentDecoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    int hi = 0, lo = 0;
    if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == 'u') return std::nullopt;
    if (s[i] == '%' && i + 2 < s.size() && (hi = hexValue(s[i + 1])) >= 0 && (lo = hexValue(s[i + 2])) >= 0) {
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
    if (out.back() == '\0') return std::nullopt;
  }
  return out;
}

// The methods whose requests the HTTP library reads a body for even without
// a Content-Length (until the peer closes).
bool expectsBody(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" || method == "PRI";
}

}  // namespace

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

namespace {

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

HeadScan ScanHead(std::string_view data) {
  HeadScan scan;
  size_t line_start = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    if (c == '\0' || (c == '\n' && (i == 0 || data[i - 1] != '\r'))) {
      scan.malformed = true;
      return scan;
    }
    if (c == '\r') {
      if (i + 1 == data.size()) return scan;  // its LF may be on the way
      if (data[i + 1] != '\n') {
        scan.malformed = true;
        return scan;
      }
      continue;
    }
    if (c != '\n') continue;
    // A blank line: the end of the block, or nothing before a request line,
    // which the library would not skip.
    if (i + 1 - line_start == 2) {
      scan.malformed = line_start == 0;
      if (!scan.malformed) scan.length = i + 1;
      return scan;
    }
    line_start = i + 1;
  }
  return scan;
}

std::optional<RequestHead> ParseHead(std::string_view block) {
  if (ScanHead(block).length != block.size()) return std::nullopt;
  RequestHead h;
  size_t eol = block.find("\r\n");
  std::string_view line = block.substr(0, eol);
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return std::nullopt;
  const std::string_view method = line.substr(0, sp1);
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  if (!knownMethod(method) || (version != "HTTP/1.1" && version != "HTTP/1.0")) return std::nullopt;
  if (target.empty() || !std::all_of(target.begin(), target.end(), targetChar)) return std::nullopt;
  // The library splits the target at every '?' and refuses more than two parts.
  const size_t q = target.find('?');
  if (q != std::string_view::npos && target.find('?', q + 1) != std::string_view::npos) return std::nullopt;
  auto path = percentDecoded(target.substr(0, q));
  if (!path) return std::nullopt;
  h.method = std::string(method);
  h.target = std::string(target);
  h.path = std::move(*path);
  for (size_t pos = eol + 2; pos < block.size();) {
    size_t next = block.find("\r\n", pos);
    line = block.substr(pos, next - pos);
    pos = next + 2;
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 1);
    // A name of token characters also refuses a folded line (it starts with white space).
    if (!std::all_of(name.begin(), name.end(), tokenChar)) return std::nullopt;
    if (!std::all_of(value.begin(), value.end(), valueChar)) return std::nullopt;
    h.headers.emplace_back(base::ToLower(name), std::string(trimBlanks(value)));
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
  if (!NeedsToken(head.path)) {
    // The page's files: read by anyone, so nothing but the head is ever read.
    if (head.method != "GET" && head.method != "HEAD") return 403;
    if (head.Count("transfer-encoding") > 0) return 400;
    const size_t lengths = head.Count("content-length");
    return lengths == 0 || (lengths == 1 && head.Header("content-length") == "0") ? 0 : 400;
  }
  // A chunked body has no length to check up front: the page never sends one.
  if (head.Count("transfer-encoding") > 0) return 411;
  const size_t lengths = head.Count("content-length");
  if (lengths == 0) return 0;  // no body at all
  if (lengths > 1) return 400;
  const std::string value = head.Header("content-length");
  unsigned long long n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || ec == std::errc::result_out_of_range) return value.empty() ? 400 : 413;
  if (ec != std::errc() || end != value.data() + value.size()) return 400;
  return n > kMaxBody ? 413 : 0;
}

bool BodyWithoutLength(const RequestHead& head) {
  return expectsBody(head.method) && head.Count("content-length") == 0 && head.Count("transfer-encoding") == 0;
}

std::string ClosingAnswer(int status, std::string_view extra) {
  const std::string text = body(status);
  return "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(text.size()) +
         "\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer"
         "\r\nCache-Control: no-store\r\n" +
         std::string(extra) + "\r\n" + text;
}

}  // namespace mivra::web
