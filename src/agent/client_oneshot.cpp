// The non-streamed model requests. Never retried: their callers own the time
// limit through the context and decide themselves what a failure means.

#include "agent/client.h"
#include "agent/client_request.h"
#include "agent/repair.h"
#include "agent/tool_dispatch.h"
#include "agent/wire.h"

namespace mivra::agent {
namespace {

// Both public calls end here. Messages and tools are taken by value so that they can be moved into
// the request, and the first step that fails returns its error.
base::Result<std::string> callOneShot(const base::Context& ctx, const RequestTarget& target,
                                      std::vector<ChatMessage> messages,
                                      std::vector<tools::OpenAIToolSpec> tools) {
  ChatRequest chat = OneShotRequest(target.Entry, std::move(messages), std::move(tools), target.MaxTokens);
  base::HttpRequest req = MIVRA_TRY(chatPost(target, EncodeChatRequest(chat)));
  base::HttpStream resp = MIVRA_TRY(base::OpenHttp(ctx, req));
  const std::string& key = target.Entry.APIKey;
  // Any status but 200 is an error, 204 included. The key goes to both helpers: one reads its
  // length beyond the part kept, the other masks it before cutting.
  if (resp.Status() != 200) return statusError(resp.Status(), readErrorBody(resp, key), key);
  const std::string body = MIVRA_TRY(resp.ReadAll());
  ChatResponse answer = MIVRA_TRY(ParseChatResponse(body));
  // A 200 answer may still carry no choice, and front() on an empty vector is undefined. An empty
  // first text passes as success.
  if (answer.Contents.empty()) return base::Error("no choices in response");
  return std::move(answer.Contents.front());
}

}  // namespace

base::Result<std::string> CallOnce(const base::Context& ctx, const RequestTarget& target,
                                   const std::vector<ChatMessage>& messages) {
  // The messages go out as given, without the two passes CallWithTools makes.
  return callOneShot(ctx, target, messages, {});
}

base::Result<std::string> CallWithTools(const base::Context& ctx, const RequestTarget& target,
                                        const std::vector<ChatMessage>& messages,
                                        const std::vector<tools::OpenAIToolSpec>& tools) {
  // Same passes in the same order as encodeStreamBody; they leave the caller's history untouched.
  return callOneShot(ctx, target, sanitizeToolPairs(repairToolCallArgs(messages)), tools);
}

std::vector<tools::OpenAIToolSpec> UnmarshalToolSpecs(std::string_view json) {
  if (json.empty()) return {};
  base::Result<std::vector<tools::OpenAIToolSpec>> specs = tools::ParseToolSpecs(json);
  // The parse error is dropped, so callers cannot tell it from an empty list.
  return specs.ok() ? std::move(*specs) : std::vector<tools::OpenAIToolSpec>{};
}

}  // namespace mivra::agent
