#pragma once
// Path helpers of the sandbox's confinement test. Lexical forms follow the
// system's path conventions (cleaned, "/"-separated, no trailing slash).

#include <string>
#include <string_view>

#include "base/result.h"

namespace mivra::tools::sandbox_paths {

// The cleaned absolute form of p, taken against the current directory.
base::Result<std::string> Abs(std::string_view p);

// target relative to base, lexically; both cleaned first. Fails when one is
// absolute and the other is not.
base::Result<std::string> Rel(std::string_view base, std::string_view target);

// abs (a cleaned absolute path) with every symbolic link along its existing
// part resolved, dangling links included; the part that does not exist is
// appended as written. Fails on a link loop.
base::Result<std::string> ResolveExisting(std::string_view abs);

}  // namespace mivra::tools::sandbox_paths
