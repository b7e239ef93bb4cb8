#pragma once
// Shared between the files of the HTTP client; not for other components.

#include "base/result.h"

namespace mivra::base::detail {

// Opens libcurl and runs its global initialisation, once per process, from
// whichever thread comes first; later calls report the same outcome.
Status EnsureCurl();

}  // namespace mivra::base::detail
