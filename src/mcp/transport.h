#pragma once
// The connection of a Client to one server, whatever carries it.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"

namespace mivra::mcp {

// The identity of every failure that means the connection itself is gone
// (the server died, stopped reading, or the transport was closed), whatever
// its text says: the manager restarts a server on this and on nothing else.
const base::Error& ErrConnectionLost();

// Any number of threads may use one transport at once.
class Transport {
 public:
  virtual ~Transport() = default;
  // Sends a request and returns its result (null when the reply had none).
  // ctx lets the caller give up early (a cancelled turn); the transport
  // stays usable.
  virtual base::Result<nlohmann::json> call(const base::Context& ctx, std::string_view method,
                                         const std::optional<nlohmann::json>& params) = 0;
  // Releases the connection; later calls fail at once. Idempotent.
  virtual void close() = 0;
  virtual base::Status notify(std::string_view method, const std::optional<nlohmann::json>& params) = 0;
};

}  // namespace mivra::mcp
