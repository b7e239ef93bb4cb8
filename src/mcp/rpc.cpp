/*
 * Builds the JSON-RPC text the client sends and reads the text that comes back. Requests and
 * notifications share one encoder and differ only in whether an id is written. Decoding keeps the
 * id beside the result or error, and ResponseResult then reduces the response to one of the two.
 */
#include "mcp/rpc.h"

#include "base/json_read.h"
#include "base/json_writer.h"
#include "mcp/json_text.h"

namespace mivra::mcp {

using base::Error;
using nlohmann::json;

namespace {

std::string encode(const std::optional<int64_t>& id, std::string_view method,
                   const std::optional<json>& params) {
  base::JsonWriter w;
  w.BeginObject().Key("jsonrpc").String("2.0");
  if (id) w.Key("id").Int(*id);
  w.Key("method").String(method);
  if (params) w.Key("params").Value(*params);
  w.EndObject();
  return w.Take();
}

base::Result<RpcError> decodeError(const json& v) {
  if (!v.is_object()) return Error("rpc error is not an object");
  RpcError e;
  // A missing or null code stays 0; any other non-integer fails the whole response.
  if (auto it = v.find("code"); it != v.end() && !it->is_null()) {
    if (!it->is_number_integer()) return Error("rpc error code is not an integer");
    e.code = it->get<int64_t>();
  }
  if (!base::ReadJsonText(v, "message", e.message)) return Error("rpc error message is not a string");
  return e;
}

}  // namespace

Error RpcError::ToError() const { return Error("mcp rpc error " + std::to_string(code) + ": " + message); }

std::string EncodeRequest(int64_t id, std::string_view method, const std::optional<json>& params) {
  return encode(id, method, params);
}

std::string EncodeNotification(std::string_view method, const std::optional<json>& params) {
  return encode(std::nullopt, method, params);
}

base::Result<RpcResponse> DecodeResponse(std::string_view text) {
  // A stray invalid byte in a tool's text must not cost the whole reply.
  json v = MIVRA_TRY(parseJson(base::ReplaceInvalidJsonText(text)));
  if (!v.is_object()) return Error("rpc response is not an object");
  RpcResponse resp;
  std::string version;
  if (!base::ReadJsonText(v, "jsonrpc", version)) return Error("jsonrpc is not a string");
  // A null id counts as none: JSON-RPC uses it in error replies when the request's id could not be
  // read.
  if (auto it = v.find("id"); it != v.end() && !it->is_null()) {
    if (!it->is_number_integer()) return Error("rpc id is not an integer");
    resp.id = it->get<int64_t>();
  }
  if (auto it = v.find("result"); it != v.end()) resp.result = std::move(*it);
  // A null error counts as no error, so a reply with both "result" and "error": null succeeds.
  if (auto it = v.find("error"); it != v.end() && !it->is_null()) resp.error = MIVRA_TRY(decodeError(*it));
  return resp;
}

base::Result<json> ResponseResult(RpcResponse resp) {
  // The error wins when a reply carries both members.
  if (resp.error) return resp.error->ToError();
  return std::move(resp.result);
}

}  // namespace mivra::mcp
