/*
 * Decides from header texts alone whether a request is let through, keeping no state between
 * calls. HostAllowed has HostName reduce the Host value to a bare name, then tries it as loopback
 * before the allowed list. OriginAllowed compares the whole Host value, so a different port is a
 * different origin.
 */
#include "web/request_guard.h"

#include <arpa/inet.h>

#include <algorithm>

#include "base/text.h"

namespace mivra::web {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

}  // namespace

bool TokenEquals(std::string_view token, std::string_view given) {
  if (token.empty() || token.size() != given.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < token.size(); ++i) {
    // OR keeps every differing bit, so later equal bytes cannot hide a mismatch.
    diff |= static_cast<unsigned char>(token[i] ^ given[i]);
  }
  return diff == 0;
}

std::string HostName(std::string_view h) {
  h = base::TrimSpace(h);
  if (!h.empty() && h.front() == '[') {
    size_t close = h.find(']');
    // In "[::1]:80" close is 4, so 3 characters are taken; without a "]" the rest is.
    return lower(h.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  size_t colon = h.rfind(':');
  // More than one colon without brackets is a bare IPv6 literal, not host:port.
  if (colon != std::string_view::npos && h.find(':') == colon) h = h.substr(0, colon);
  std::string out = lower(h);
  // "localhost." names the same host as "localhost".
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

bool IsLoopbackName(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr a{};
  std::string h(host);
  return inet_pton(AF_INET, h.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

bool HostAllowed(std::string_view host_header, const std::vector<std::string>& allowed) {
  if (host_header.empty()) return true;
  std::string host = HostName(host_header);
  if (IsLoopbackName(host)) return true;
  return std::any_of(allowed.begin(), allowed.end(), [&](const std::string& a) { return base::EqualFoldASCII(a, host); });
}

bool OriginAllowed(std::string_view origin, std::string_view host_header) {
  return base::EqualFoldASCII(origin, "http://" + std::string(base::TrimSpace(host_header)));
}

bool IsJsonContentType(std::string_view ct) {
  // Without a ';' find returns npos and substr keeps the whole text.
  return base::EqualFoldASCII(base::TrimSpace(ct.substr(0, ct.find(';'))), "application/json");
}

}  // namespace mivra::web
