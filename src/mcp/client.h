#pragma once
// One connection to one MCP server: the initialize handshake, the tool list
// and tool calls. Of the protocol only tools are used: the client announces
// no capabilities and answers no requests from the server. Any thread may use
// a Client; several calls may run at once.

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "mcp/server_config.h"
#include "mcp/stdio_transport.h"
#include "mcp/transport.h"

namespace mivra::mcp {

struct ToolDef {
  std::string name;
  std::string description;
  std::optional<nlohmann::json> inputSchema;  // an object when present
};

// What a tool call gave: its joined text, and the failure, if any. Both may
// be present (a result flagged as an error).
struct CallOutcome {
  std::string text;
  std::optional<base::Error> err;
};

struct ClientOptions {
  StdioLimits stdio;
  std::chrono::milliseconds http_limit = std::chrono::seconds(30);
};

class Client {
 public:
  // Opens the transport the configuration asks for (a URL selects HTTP) and
  // performs the handshake. ctx bounds the handshake's wait.
  static base::Result<std::unique_ptr<Client>> Connect(const ServerConfig& cfg, const ClientOptions& opts = {},
                                                       const base::Context& ctx = base::Context::Background());
  explicit Client(std::unique_ptr<Transport> t) : t_(std::move(t)) {}
  ~Client() { Close(); }

  base::Result<std::vector<ToolDef>> ListTools(const base::Context& ctx = base::Context::Background());
  // A null or missing argument object is sent as {}.
  CallOutcome CallTool(const std::string& name, const nlohmann::json& args,
                       const base::Context& ctx = base::Context::Background());
  void Close();

  Transport* transport() const { return t_.get(); }

 private:
  std::unique_ptr<Transport> t_;
};

// The content items' non-empty texts joined by "\n", and the error flag.
base::Result<CallOutcome> DecodeCallResult(const nlohmann::json& result);
base::Result<std::vector<ToolDef>> DecodeToolList(const nlohmann::json& result);

}  // namespace mivra::mcp
