#pragma once
// The model client: one streamed chat-completions request with retries, and
// the one-shot forms used by compaction and the probes. Never logs a request:
// the API key travels in its headers.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/chat_message.h"
#include "agent/turn_messages.h"
#include "base/context.h"
#include "base/result.h"
#include "tools/openai_spec.h"

namespace mivra::agent {

// Everything one model request needs besides the messages and tools.
struct RequestTarget {
  std::string APIKey;
  std::string BaseURL;
  std::string Model;
  int MaxTokens = 0;            // omitted from the request when 0
  std::string ReasoningEffort;  // sent only when valid
  std::string Thinking;         // "enabled" / "disabled", else not sent
};

// What a stream brought back. On failure Err is set and the texts hold what
// arrived before it; ToolCalls are filled only on a clean end.
struct StreamResult {
  std::string Content;
  std::string Reasoning;
  std::vector<ToolCall> ToolCalls;
  std::string FinishReason;
  std::optional<UsageInfo> Usage;
  std::optional<base::Error> Err;
};

// One streamed request with idle retries around streamAttempt. Pieces and
// retry notices go to out, which someone must keep reading.
StreamResult streamOnce(const base::Context& ctx, const RequestTarget& target,
                        const std::vector<ChatMessage>& messages,
                        const std::vector<tools::OpenAIToolSpec>& tools, TurnChan& out);

// One request with HTTP retries, then its stream.
StreamResult streamAttempt(const base::Context& ctx, const RequestTarget& target,
                           const std::vector<ChatMessage>& messages,
                           const std::vector<tools::OpenAIToolSpec>& tools, TurnChan& out);

// One non-streamed request without tools / with a tool list; the answer text.
base::Result<std::string> CallOnce(const base::Context& ctx, const RequestTarget& target,
                                   const std::vector<ChatMessage>& messages);
base::Result<std::string> CallWithTools(const base::Context& ctx, const RequestTarget& target,
                                        const std::vector<ChatMessage>& messages,
                                        const std::vector<tools::OpenAIToolSpec>& tools);

// The idle-time-out error (a stream silent for two minutes).
const base::Error& ErrIdleTimeout();

}  // namespace mivra::agent
