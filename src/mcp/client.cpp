/*
 * Runs the MCP handshake and the tool requests over a Transport, which hides whether HTTP or stdio
 * carries them. Connect picks the transport, sends initialize, waits for its answer and then sends
 * the initialized notification, so a Client it returns is ready for tool requests. Results pass
 * through the decoders, which accept null as empty but refuse values of the wrong JSON type.
 */
#include "mcp/client.h"

#include "base/json_read.h"
#include "mcp/http_transport.h"

namespace mivra::mcp {

using base::Error;
using nlohmann::json;

namespace {

base::Result<ToolDef> decodeToolDef(const json& v) {
  if (!v.is_object()) return Error("tool is not an object");
  ToolDef def;
  if (!base::ReadJsonText(v, "name", def.name)) return Error("tool name is not a string");
  if (!base::ReadJsonText(v, "description", def.description)) return Error("tool description is not a string");
  // A missing or null schema leaves the optional empty, which keeps it distinct from a schema
  // given as {}.
  if (auto it = v.find("inputSchema"); it != v.end() && !it->is_null()) {
    if (!it->is_object()) return Error("tool inputSchema is not an object");
    def.inputSchema = *it;
  }
  return def;
}

json handshakeParams() {
  return json{{"protocolVersion", "2024-11-05"},
              {"capabilities", json::object()},
              {"clientInfo", {{"name", "mivra"}, {"version", "1"}}}};
}

}  // namespace

base::Result<std::vector<ToolDef>> DecodeToolList(const json& v) {
  std::vector<ToolDef> out;
  if (v.is_null()) return out;
  if (!v.is_object()) return Error("tools/list result is not an object");
  auto it = v.find("tools");
  if (it == v.end() || it->is_null()) return out;
  if (!it->is_array()) return Error("tools is not an array");
  // One malformed tool fails the whole list, and those decoded before it are dropped.
  for (const json& t : *it) out.push_back(MIVRA_TRY(decodeToolDef(t)));
  return out;
}

// An error return means the result had the wrong shape; a failure reported by the tool itself
// comes back as a successful decode with err set.
base::Result<CallOutcome> DecodeCallResult(const json& v) {
  CallOutcome out;
  if (v.is_null()) return out;
  if (!v.is_object()) return Error("tools/call result is not an object");
  bool is_error = false;
  if (!base::ReadJsonBool(v, "isError", is_error)) return Error("isError is not a boolean");
  if (auto it = v.find("content"); it != v.end() && !it->is_null()) {
    if (!it->is_array()) return Error("content is not an array");
    for (const json& item : *it) {
      if (!item.is_object()) return Error("content item is not an object");
      std::string type, text;
      if (!base::ReadJsonText(item, "type", type) || !base::ReadJsonText(item, "text", text)) {
        return Error("content item field is not a string");
      }
      // Empty texts are skipped before the separator is added, so "a", "" and "b" join as "a\nb"
      // without a blank line.
      if (text.empty()) continue;
      if (!out.text.empty()) out.text += "\n";
      out.text += text;
    }
  }
  // Set after the content is read, so the tool's own text is kept beside the error.
  if (is_error) out.err = Error("MCP 工具返回错误");
  return out;
}

base::Result<std::unique_ptr<Client>> Client::Connect(const ServerConfig& cfg, const ClientOptions& opts,
                                                      const base::Context& ctx) {
  std::unique_ptr<Transport> t;
  // A URL wins even when a command is configured too.
  if (!cfg.URL.empty()) {
    // The list file may have been edited by hand: nothing goes out unchecked.
    MIVRA_TRY(ValidateHeaders(cfg.Headers));
    t = std::make_unique<HttpTransport>(cfg.URL, cfg.Headers, opts.http_limit);
  } else {
    t = MIVRA_TRY(newStdioTransport(cfg.Command, cfg.Args, cfg.Env, opts.stdio));
  }
  if (auto init = t->call(ctx, "initialize", handshakeParams()); !init.ok()) {
    t->close();
    return base::WrapAs("MCP 握手失败: " + init.error().Message(), init.error());
  }
  // The protocol wants this only after initialize has been answered. A failure here closes the
  // transport as well, since no Client will own it.
  if (base::Status sent = t->notify("notifications/initialized", std::nullopt); !sent.ok()) {
    t->close();
    return sent.error();
  }
  return std::make_unique<Client>(std::move(t));
}

base::Result<std::vector<ToolDef>> Client::ListTools(const base::Context& ctx) {
  const json result = MIVRA_TRY(t_->call(ctx, "tools/list", json::object()));
  return DecodeToolList(result);
}

CallOutcome Client::CallTool(const std::string& name, const json& args, const base::Context& ctx) {
  // Anything but an object, an array or a string included, is replaced by {}.
  json params = {{"name", name}, {"arguments", args.is_object() ? args : json::object()}};
  auto result = t_->call(ctx, "tools/call", params);
  // Transport and decoding failures end up in err with empty text, so callers check one place for
  // every kind of failure.
  if (!result.ok()) return {"", result.error()};
  auto outcome = DecodeCallResult(*result);
  if (!outcome.ok()) return {"", outcome.error()};
  return std::move(*outcome);
}

void Client::Close() {
  // The destructor calls this again after an explicit Close, so a transport's close must bear
  // being called twice.
  if (t_) t_->close();
}

}  // namespace mivra::mcp
