#pragma once
// The model client: one streamed chat-completions request with retries, and
// the one-shot forms used by compaction and the probes. Never logs a request:
// the API key travels in its headers.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/chat_message.h"
#include "agent/model_entry.h"
#include "agent/turn_messages.h"
#include "base/context.h"
#include "base/result.h"
#include "tools/openai_spec.h"

namespace mivra::agent {

// Everything one model request needs besides the messages and tools: the
// endpoint, key, model, reasoning effort and thinking of Entry (reasoning
// effort and thinking sent only when valid, and only when streamed), and the
// request's own max_tokens, which takes the place of Entry.MaxTokens.
struct RequestTarget {
  ModelEntry Entry;
  int MaxTokens = 0;  // omitted from the request when 0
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

// Reasoning one stream keeps and forwards; past it the rest is dropped and
// the note below ends the reasoning (in the pieces sent and in what the
// stream returns, and so in the history).
inline constexpr size_t kMaxReasoningBytes = 1 << 20;
inline constexpr const char* kReasoningCutNote = "\n\n[…推理内容超过 1 MiB,其余部分已省略]";

// How much of an error answer's body goes into its error, as the MCP client
// cuts one.
inline constexpr size_t kErrorBodyBytes = 4096;

// The idle-time-out sentinel (a stream silent for two minutes), text
// "流式响应空闲超时". The error that ends an attempt wraps it with the
// silence's length; recognise it with Is().
const base::Error& ErrIdleTimeout();

// The retry pause: a positive whole Retry-After (seconds, at most 60) as is;
// otherwise 1 s << n, at most 30 s, plus a random fifth of it at most.
std::chrono::nanoseconds retryBackoff(int n, std::string_view retryAfter);

// True when the whole pause passed; false when ctx ended first.
bool sleepCtx(const base::Context& ctx, std::chrono::nanoseconds pause);

// The cause of an ended context when that is the idle time-out, otherwise the
// context's own error.
base::Error streamCtxErr(const base::Context& ctx);

// 408, 409, 425, 429, 500, 502, 503 and 504.
bool isRetryableStatus(int status);

// A tool list from its JSON text; empty for an empty or undecodable text.
std::vector<tools::OpenAIToolSpec> UnmarshalToolSpecs(std::string_view json);

// The client's time limits. Tests shorten them; a retry pause is reported at
// its full length but slept as pause / PauseDivisor.
struct ClientTimings {
  std::chrono::nanoseconds IdleTimeout = std::chrono::seconds(120);
  std::chrono::nanoseconds HeaderTimeout = std::chrono::seconds(60);
  int64_t PauseDivisor = 1;
};
ClientTimings clientTimings();
// For tests only; affects requests started afterwards.
void setClientTimingsForTesting(const ClientTimings& timings);

}  // namespace mivra::agent
