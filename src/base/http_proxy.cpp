/*
 * Decides from a URL's text and the environment whether an http request needs an explicit proxy,
 * and whether its host is loopback. Both entry points share one host parser and one loopback test,
 * which compares text and resolves no names. The environment is read afresh on each call.
 */
#include <cstdlib>

#include "base/http_internal.h"
#include "base/text.h"

namespace mivra::base::detail {
namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset, so an empty http_proxy does not stop HTTP_PROXY from being
  // used.
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// The host of a URL, lower-cased, without user information, port or the
// brackets of an IPv6 literal.
std::string hostOf(std::string_view url) {
  if (size_t scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  // Cutting the path and query first keeps an '@' in them from being taken for the end of user
  // information.
  url = url.substr(0, url.find_first_of("/?#"));
  if (size_t at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  if (url.starts_with('[')) {
    // For "[::1]:80" the ']' is at 4, so three characters, "::1", remain.
    url = url.substr(1, url.find(']') - 1);
  } else {
    url = url.substr(0, url.find(':'));
  }
  return ToLower(url);
}

bool isLoopback(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  if (!host.starts_with("127.")) return false;
  // Digits and dots only, so a name like 127.example.com is not loopback.
  return host.find_first_not_of("0123456789.") == std::string_view::npos;
}

}  // namespace

bool IsLoopbackUrl(std::string_view url) { return isLoopback(hostOf(url)); }

std::optional<ExplicitProxy> UpperCaseHttpProxy(std::string_view url) {
  constexpr std::string_view kHttp = "http://";
  if (url.size() < kHttp.size() || !EqualFoldASCII(url.substr(0, kHttp.size()), kHttp)) return std::nullopt;
  if (env("http_proxy")) return std::nullopt;  // libcurl reads that one itself
  std::optional<std::string> proxy = env("HTTP_PROXY");
  if (!proxy || isLoopback(hostOf(url))) return std::nullopt;
  std::optional<std::string> bypass = env("NO_PROXY");
  if (!bypass) bypass = env("no_proxy");
  return ExplicitProxy{std::move(*proxy), bypass.value_or("")};
}

}  // namespace mivra::base::detail
