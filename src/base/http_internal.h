#pragma once
// Shared between the files of the HTTP client; not for other components.

namespace mivra::base::detail {

// curl_global_init, once per process, from whichever thread comes first.
void EnsureCurlGlobalInit();

}  // namespace mivra::base::detail
