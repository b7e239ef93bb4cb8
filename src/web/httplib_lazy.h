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

// Reads one request (or more, up to the server's keep-alive count) from an
// accepted socket, answers it through the server's routes and closes the
// socket: what the library's own accepting loop does with each connection.
void ServeSocket(httplib::Server& server, int fd);

// Tells a server the listening socket its connections come from, bound by
// the panel itself: the server serves nothing without one. The server never
// closes it (it only closes a socket it listens on itself).
void SetListeningSocket(httplib::Server& server, int fd);

}  // namespace mivra::web
