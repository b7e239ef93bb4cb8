#pragma once
// Where a path really leads, for the sandbox's confinement test.

#include <string>
#include <string_view>

#include "base/result.h"

namespace mivra::tools::sandbox_paths {

// abs (an absolute path) cleaned, with every symbolic link along its existing
// part resolved, dangling links included (writing through one creates its
// target); the part that does not exist is appended as written. Fails on a
// link loop.
base::Result<std::string> ResolveExisting(std::string_view abs);

}  // namespace mivra::tools::sandbox_paths
