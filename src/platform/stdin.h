#pragma once
// Standard input as exec mode sees it: a terminal (nothing to read) or piped
// or redirected text to read whole.

#include <string>

#include "base/result.h"

namespace mivra::platform {

// True when fd is a character device (a terminal, /dev/null); an Error when
// it cannot be inspected (closed).
base::Result<bool> IsCharDevice(int fd);
base::Result<bool> StdinIsCharDevice();

// Reads standard input to its end.
base::Result<std::string> ReadAllStdin();

}  // namespace mivra::platform
