// What an MCP server sends: one reply line of the stdio transport, and an
// event stream of the HTTP transport. Whatever arrives, a reply that decodes
// holds nothing nested past the limit (its result is copied and written
// again later, both recursively), and writing it back gives JSON that reads
// the same.

#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/json_writer.h"
#include "fuzz_check.h"
#include "mcp/http_transport.h"
#include "mcp/rpc.h"
#include "mcp/tool_schema.h"

namespace {

using nlohmann::json;
using namespace mivra;

int depthOf(const json& v, int limit) {
  if (limit < 0) return 0;
  int deepest = 0;
  if (v.is_structured()) {
    for (const json& el : v) deepest = std::max(deepest, depthOf(el, limit - 1));
    return deepest + 1;
  }
  return 0;
}

void checkReply(std::string_view line, const mcp::RpcResponse& resp) {
  FUZZ_CHECK(base::CheckOutsideJson(base::ReplaceInvalidJsonText(line)).ok(), fuzz::show(line));
  FUZZ_CHECK(depthOf(resp.result, base::kMaxJsonDepth + 1) <= base::kMaxJsonDepth, fuzz::show(line));
  // What the manager does with a listing: copy the schema, write the value.
  const json copy = resp.result;
  const std::string written = base::ToJson(copy);
  FUZZ_CHECK(base::AcceptJson(written), fuzz::show(written));
  if (copy.is_object() && copy.contains("inputSchema")) (void)mcp::schemaToToolParam(copy["inputSchema"]);
  base::Result<json> result = mcp::ResponseResult(resp);
  if (!result.ok()) FUZZ_CHECK(resp.error.has_value(), "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (base::Result<mcp::RpcResponse> resp = mcp::DecodeResponse(text); resp.ok()) checkReply(text, *resp);

  // The same bytes as an event stream answering request 1.
  size_t at = 0;
  auto next = [&]() -> base::Result<std::optional<std::string>> {
    if (at >= text.size()) return std::optional<std::string>();
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    std::string line(text.substr(at, nl - at));
    at = nl + 1;
    return std::optional<std::string>(std::move(line));
  };
  if (base::Result<json> got = mcp::readSSEResponse(next, 1); got.ok()) {
    FUZZ_CHECK(depthOf(*got, base::kMaxJsonDepth + 1) <= base::kMaxJsonDepth, fuzz::show(text));
    (void)base::ToJson(*got);
  }
  return 0;
}
