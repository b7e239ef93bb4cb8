/*
 * Cuts hosts out of URL text by hand, without resolving names. endpointHost keeps the port for
 * display, while webURLExposed needs the bare host from urlHost, since inet_pton rejects a port or
 * brackets.
 */
#include "tui/web_address.h"

#include <arpa/inet.h>

#include <optional>
#include <string_view>

namespace mivra::tui {

std::string endpointHost(const agent::ModelConfig& models) {
  std::string_view url = models.Flash.BaseURL.empty() ? models.Pro.BaseURL : models.Flash.BaseURL;
  if (auto p = url.find("://"); p != std::string_view::npos) url.remove_prefix(p + 3);
  if (auto p = url.find_first_of("/?"); p != std::string_view::npos) url = url.substr(0, p);
  return std::string(url);
}

namespace {

// The host of an absolute URL without its port and brackets; nullopt when
// the text is no URL with an authority.
std::optional<std::string> urlHost(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return std::nullopt;
  std::string_view rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // The last '@' ends the user information, so "a@b@host" gives "host".
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  // Must precede the colon cut: "[::1]:80" gives "::1", which that cut would leave empty.
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(1, close - 1));
  }
  if (auto colon = rest.find(':'); colon != std::string_view::npos) rest = rest.substr(0, colon);
  return std::string(rest);
}

}  // namespace

bool webURLExposed(const std::string& url) {
  auto host = urlHost(url);
  if (!host || host->empty() || *host == "localhost") return false;
  in_addr v4{};
  if (inet_pton(AF_INET, host->c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) != 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host->c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return false;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return v6.s6_addr[12] != 127;
    return true;
  }
  return false;
}

}  // namespace mivra::tui
