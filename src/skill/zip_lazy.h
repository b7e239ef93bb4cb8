#pragma once
// libzip is opened with dlopen on first use: see zip_lazy.cpp.

#include "base/result.h"

namespace mivra::skill {

// Opens libzip once; the reason when it cannot be opened or lacks an entry
// point. Call before any zip_* function.
base::Status EnsureZip();

}  // namespace mivra::skill
