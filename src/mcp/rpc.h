#pragma once
// JSON-RPC 2.0 as the MCP client writes and reads it: compact JSON, object
// keys of maps in byte order, < > & escaped, no "params" key when there are
// none. Pure functions; safe from any thread.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mivra::mcp {

struct RpcError {
  int64_t code = 0;
  std::string message;
  // "mcp rpc error <code>: <message>"
  base::Error ToError() const;
};

struct RpcResponse {
  std::optional<int64_t> id;  // absent or null: no id
  nlohmann::json result;      // the "result" member, decoded once; null when absent
  std::optional<RpcError> error;
};

// One request line's JSON (without the newline).
std::string EncodeRequest(int64_t id, std::string_view method, const std::optional<nlohmann::json>& params);
std::string EncodeNotification(std::string_view method, const std::optional<nlohmann::json>& params);

// A response read from a server. Fails on text that is not one JSON object of
// that form; an id that is not an integer counts as not decoding.
base::Result<RpcResponse> DecodeResponse(std::string_view text);

// The result, or the response's error member as an error.
base::Result<nlohmann::json> ResponseResult(RpcResponse resp);

}  // namespace mivra::mcp
