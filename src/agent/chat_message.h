#pragma once
// The conversation record shared by the turn loop, the session loop and the
// session store, and its parts. Plain values; the wire form lives in wire.h.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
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

// A message's token estimate, computed once and then carried along by every
// copy of the message (histories are copied into snapshots, requests and
// the session loop, and all of them estimate the same messages again). It is
// not part of the message's value: comparisons ignore it. It remembers a
// fingerprint of the text it was computed from, so a message whose fields
// were changed after counting is counted again rather than misreported.
// Any thread may read or fill it, also on a message shared as const.
class TokenMemo {
 public:
  // noexcept, so that vectors of messages move them when they grow rather
  // than copy every text.
  TokenMemo() = default;
  TokenMemo(const TokenMemo& other) noexcept { *this = other; }
  TokenMemo& operator=(const TokenMemo& other) noexcept;
  bool operator==(const TokenMemo&) const { return true; }

  // The stored count when it was computed from text with this fingerprint.
  std::optional<int64_t> Get(uint64_t fingerprint) const noexcept;
  void Put(uint64_t fingerprint, int64_t tokens) const noexcept;

 private:
  mutable std::mutex mu_;
  mutable uint64_t fingerprint_ = 0;  // guarded by mu_
  mutable int64_t tokens_ = -1;       // guarded by mu_; -1 = not counted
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
  TokenMemo Tokens{};                     // filled by MsgTokens; never sent or stored

  bool operator==(const ChatMessage&) const = default;
};

static_assert(std::is_nothrow_move_constructible_v<ChatMessage> && std::is_nothrow_move_assignable_v<ChatMessage>);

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
