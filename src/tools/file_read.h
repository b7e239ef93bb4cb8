#pragma once
// Opening files for the tools without ever blocking: a FIFO, a device or a
// socket is refused after a non-blocking open instead of being read.

#include <cstdint>
#include <string>

#include "base/result.h"

namespace mivra::tools {

// The whole content of a regular file of at most max_bytes bytes.
base::Result<std::string> ReadRegularFile(const std::string& path, int64_t max_bytes);

}  // namespace mivra::tools
