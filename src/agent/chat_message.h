#pragma once
// The conversation record shared by the turn loop, the session loop and the
// session store, and its parts. Plain values; the wire form lives in wire.h.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mivra::agent {

struct ImageURL {
  std::string URL{};  // a data URL: "data:image/png;base64,..."

  bool operator==(const ImageURL&) const = default;
};

// One part of a multi-part content: "text" with Text, or "image_url" with ImageURL.
struct ContentPart {
  std::string Type{};
  std::string Text{};
  std::optional<agent::ImageURL> ImageURL{};

  bool operator==(const ContentPart&) const = default;
};

struct ToolCallFunc {
  std::string Name{};
  std::string Arguments{};  // the argument object as JSON text

  bool operator==(const ToolCallFunc&) const = default;
};

struct ToolCall {
  std::string ID{};
  std::string Type{};  // "function"
  int64_t Index = 0;  // the position the stream gave the call
  ToolCallFunc Function{};

  bool operator==(const ToolCall&) const = default;
};

struct ChatMessage {
  std::string Role{};  // "system", "user", "assistant" or "tool"
  std::string Content{};
  std::vector<ContentPart> ContentParts{};  // sent instead of Content when non-empty
  std::string ReasoningContent{};
  std::vector<ToolCall> ToolCalls{};
  std::string ToolCallID{};  // tool message: the call it answers
  std::string Name{};        // tool message: the tool's name
  std::vector<std::string> ImagePaths{};  // "[Image #N]" in the text names entry N; never sent
  std::string WorkingMode{};              // mode chosen when a user message was written; never sent

  bool operator==(const ChatMessage&) const = default;
};

struct PromptTokensDetails {
  int64_t CachedTokens = 0;

  bool operator==(const PromptTokensDetails&) const = default;
};

// Token usage of one answer; 0 where the endpoint reported nothing.
struct UsageInfo {
  int64_t PromptTokens = 0;
  int64_t CompletionTokens = 0;
  int64_t TotalTokens = 0;
  int64_t PromptCacheHitTokens = 0;
  int64_t PromptCacheMissTokens = 0;
  agent::PromptTokensDetails PromptTokensDetails{};

  // Endpoints that report cache hits only as prompt_tokens_details get hit and
  // miss counts filled from it, so both reporting styles read the same.
  void normalize();

  bool operator==(const UsageInfo&) const = default;
};

}  // namespace mivra::agent
