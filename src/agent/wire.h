#pragma once
// The chat-completions wire form: messages and request bodies as sent, the
// one-shot answer and the streamed chunks as read. Every byte written goes
// through the base JSON writer, so <, > and & travel as \u003c \u003e \u0026
// and invalid UTF-8 as U+FFFD.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/chat_message.h"
#include "agent/model_entry.h"
#include "base/json_writer.h"
#include "base/result.h"
#include "tools/openai_spec.h"

namespace mivra::agent {

// The wire form of one message: role, content (text or parts), reasoning_content
// (always present on assistant messages), tool_calls, tool_call_id, name.
std::string MarshalJSON(const ChatMessage& msg);
void WriteMessage(base::JsonWriter& w, const ChatMessage& msg);

struct StreamOptions {
  bool IncludeUsage = false;
};

struct ThinkingOption {
  std::string Type;
};

// A request body, keys written in this order; optional parts left out when
// absent or empty, "stream" always written.
struct ChatRequest {
  std::string Model;
  int64_t MaxTokens = 0;
  bool Stream = false;
  std::optional<StreamOptions> StreamOpts;
  std::vector<ChatMessage> Messages;
  std::vector<tools::OpenAIToolSpec> Tools;
  std::optional<ThinkingOption> Thinking;
  std::string ReasoningEffort;
};

std::string EncodeChatRequest(const ChatRequest& req);

// The thinking option when thinking is exactly "enabled" or "disabled".
std::optional<ThinkingOption> buildThinkingOption(std::string_view thinking);
// The effort when it is exactly "low", "medium", "high", "xhigh" or "max"; else "".
std::string validateReasoningEffort(std::string_view effort);

// A streamed turn request: usage asked for, the entry's thinking and reasoning
// effort passed on only when they hold a value the endpoints know.
ChatRequest StreamRequest(const ModelEntry& entry, std::vector<ChatMessage> msgs,
                          std::vector<tools::OpenAIToolSpec> tools, int64_t maxTokens);
// A one-shot request (compaction, vision probe); tools may be empty.
ChatRequest OneShotRequest(const ModelEntry& entry, std::vector<ChatMessage> msgs,
                           std::vector<tools::OpenAIToolSpec> tools, int64_t maxTokens);

// The endpoint of every request: base URL + "/chat/completions", concatenated as is.
std::string ChatCompletionsURL(const ModelEntry& entry);

// The non-streamed answer: the content of each choice's message.
struct ChatResponse {
  std::vector<std::string> Contents;
};
base::Result<ChatResponse> ParseChatResponse(std::string_view body);

struct ChunkDelta {
  std::string Content;
  std::string ReasoningContent;
  std::vector<ToolCall> ToolCalls;  // fragments, merged by Index by the reader
};

struct ChunkChoice {
  ChunkDelta Delta;
  std::optional<std::string> FinishReason;
};

// One streamed event's data. Usage, when present, is already normalised.
struct SSEChunk {
  std::vector<ChunkChoice> Choices;
  std::optional<UsageInfo> Usage;
};
base::Result<SSEChunk> ParseSSEChunk(std::string_view data);

}  // namespace mivra::agent
