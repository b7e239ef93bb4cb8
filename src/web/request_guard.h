#pragma once
// Who may talk to the panel: the token (query "t" or the header below), and
// the checks against other sites (Origin) and DNS rebinding (Host).
// Pure functions of header texts, so they are tested without a socket.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivra::web {

// The page sends the token in this header; event streams, which cannot carry
// headers, send it as the query "t". Never a cookie: a browser would hand a
// cookie to every other server on the same host, whatever its port.
inline constexpr const char* kTokenHeader = "x-mivra-token";

// Equal texts, compared in time independent of where they differ. An empty
// token never matches: a panel without a token admits nobody.
bool TokenEquals(std::string_view token, std::string_view given);

// The host part of a Host header ("[::1]:80" → "::1", "a.b:1" → "a.b"), lower-cased.
std::string HostName(std::string_view host_header);

// True for "localhost", IPv4 literals in 127.0.0.0/8 and "::1".
bool IsLoopbackName(std::string_view host);

// True when the Host header's host is one of allowed or a loopback name.
// A request without a Host header is let through: rebinding needs one.
bool HostAllowed(std::string_view host_header, const std::vector<std::string>& allowed);

// True when an Origin header (present, maybe empty) names this panel's own
// origin: "http://" + the Host header the browser used.
bool OriginAllowed(std::string_view origin, std::string_view host_header);

// True when a Content-Type names the media type application/json (parameters allowed).
bool IsJsonContentType(std::string_view content_type);

}  // namespace mivra::web
