#pragma once
// The panel's HTTP library is opened with dlopen when the panel first starts
// instead of being linked: see httplib_lazy.cpp.

#include <memory>

#include "base/result.h"

namespace httplib {
class Server;
}  // namespace httplib

namespace mivra::web {

// A new server of the HTTP library, opening the library on first use; an
// error naming the library when it cannot be opened or lacks an entry point.
base::Result<std::unique_ptr<httplib::Server>> NewHttpServer();

}  // namespace mivra::web
