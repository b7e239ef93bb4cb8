#pragma once
// Shared between the files of the HTTP client; not for other components.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mivra::base::detail {

// Opens libcurl and runs its global initialisation, once per process, from
// whichever thread comes first; later calls report the same outcome.
Status EnsureCurl();

// A proxy the request must be given explicitly, with the hosts that bypass it
// (empty: none named).
struct ExplicitProxy {
  std::string proxy;
  std::string no_proxy;
};

// libcurl reads only the lower-case http_proxy for http URLs (HTTP_PROXY can
// come from a request header in CGI programs), while the environment the
// program honours names HTTP_PROXY as well. For an http URL with HTTP_PROXY
// set and http_proxy unset this gives HTTP_PROXY with NO_PROXY (or no_proxy).
// Loopback hosts go direct: a local endpoint is not sent through a proxy meant
// for the outside. The value may hold credentials: it goes to libcurl and
// nowhere else.
std::optional<ExplicitProxy> UpperCaseHttpProxy(std::string_view url);

// Whether the URL's host is localhost, ::1 or in 127.0.0.0/8. Such a request
// never goes through a proxy, whichever variable names one: a proxy meant for
// the outside cannot reach the machine's own servers and would only make a
// local model server fail after minutes of retries.
bool IsLoopbackUrl(std::string_view url);

}  // namespace mivra::base::detail
