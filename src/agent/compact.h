#pragma once
// The context budget: token estimates and the thresholds derived from a
// model's context window W (tokens). All arithmetic is on signed 64-bit
// integers and every division truncates. Pure functions, safe from any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/chat_message.h"
#include "agent/model_entry.h"
#include "tools/openai_spec.h"

namespace mivra::agent {

// Tokens of text under o200k_base; 0 for the empty text. Falls back to
// FallbackTokens when the encoder cannot be built.
int64_t EstTokens(std::string_view text);

// Code points * 2 / 5 (characters / 2.5, truncated); an invalid byte is one.
int64_t FallbackTokens(std::string_view text);

// EstTokens of the content, reasoning, every part's text and every tool
// call's name and arguments; roles, ids and images are not counted.
int64_t MsgTokens(const ChatMessage& m);
int64_t EstimateHistoryTokens(const std::vector<ChatMessage>& history);
// At least EstimateHistoryTokens(history), found without encoding anything:
// a check against a threshold the history is far below needs no count.
int64_t HistoryTokensBound(const std::vector<ChatMessage>& history);

// The JSON text of a tool list, as a request's "tools" carries it.
std::string MarshalToolSpecs(const std::vector<tools::OpenAIToolSpec>& specs);

// The system prompt, the tool list of every built-in and published MCP tool,
// and the history, estimated together: what a turn's next request weighs.
int64_t EstimatePromptTokens(std::string_view workspace, std::string_view skillCatalog,
                             std::string_view checkpoint, const std::vector<ChatMessage>& history);

// True for a user or an assistant message.
bool isTurnBoundary(const ChatMessage& m);

// The smallest positive context window of the flash and pro entries; 0 when
// neither is positive.
int64_t WriteContentLimitFor(const ModelConfig& config);

// Replaces old bulky tool outputs, in place, by a one-line placeholder,
// keeping the four newest results and the newest B*20/100 tokens of output.
// Returns how many were replaced and the tokens freed. The caller owns the
// history.
struct Reclaimed {
  int64_t count = 0;
  int64_t tokens = 0;
};
Reclaimed reclaimToolOutputs(std::vector<ChatMessage>& history, int64_t w);

// messages[cut:], with a text-only copy of the nearest earlier non-blank user
// message in front when the kept part starts with another role.
std::vector<ChatMessage> CutHistory(const std::vector<ChatMessage>& messages, int64_t cut);

// Prompt size at which old tool output is reclaimed and the history
// compacted: 0 for W <= 0, else W - min(W*60/100, clamp(W*30/100, 30000, 180000)).
int64_t CompactTriggerTokens(int64_t w);

// Least token size of the tail that compaction keeps: W*15/100.
int64_t CompactKeepTokens(int64_t w);

// Prompt size from which a topic shift may suggest a new conversation:
// min(trigger*80/100, W*50/100); none for W <= 0.
std::optional<int64_t> TopicHintTokens(int64_t w);

// max_tokens of the summary request: min(max(W*3/100, 256), 4000).
int64_t summaryOutputLimit(int64_t w);

// Deadline of the summary request: 600 s for W <= 0, else
// min(600 + (W/65536)*180, 1800) seconds.
std::chrono::seconds compactionTimeout(int64_t w);

// The reclaim thresholds, from the base B = W (65536 when W < 1).
struct ReclaimLimits {
  int64_t keep;     // B*20/100: recent tool output always kept
  int64_t floor;    // 200: smallest output worth reclaiming
  int64_t minimum;  // B*5/100: least marked total that makes a reclaim worthwhile
};
ReclaimLimits reclaimLimits(int64_t w);

// Byte cap of one write by the file-writing tools: 16384 for W <= 0, else
// clamp(4*((W*15/100)/2), 8192, 65536).
int64_t WriteContentLimitBytes(int64_t w);

}  // namespace mivra::agent
