#pragma once
// The scripted server of the client tests (fake_server.cpp) as a configuration.

#include <string>

#include "mcp/server_config.h"

namespace mivra::mcp::testing {

inline ServerConfig FakeServer(const std::string& mode, const std::string& name = "fake") {
  return ServerConfig{name, MIVRA_MCP_FAKE_SERVER, {mode}, {}, "", {}};
}

}  // namespace mivra::mcp::testing
