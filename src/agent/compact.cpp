/*
 * Estimates the tokens of a text and turns a context window into the limits for compaction,
 * reclaiming and file writes.
 */
#include "agent/compact.h"

#include <algorithm>

#include "agent/tokenizer.h"
#include "base/text.h"

namespace mivra::agent {

int64_t EstTokens(std::string_view text) {
  if (text.empty()) return 0;
  if (const O200kEncoder* enc = O200kEncoder::Shared()) return enc->Count(text);
  return FallbackTokens(text);
}

int64_t FallbackTokens(std::string_view text) { return static_cast<int64_t>(base::RuneCount(text)) * 2 / 5; }

int64_t CompactTriggerTokens(int64_t w) {
  if (w <= 0) return 0;
  // The reserve is 30% of the window within fixed bounds, but at most 60%, which keeps the trigger
  // positive for small windows: 128000 gives 89600, 32000 gives 12800.
  return w - std::min(w * 60 / 100, std::clamp<int64_t>(w * 30 / 100, 30000, 180000));
}

int64_t CompactKeepTokens(int64_t w) { return w * 15 / 100; }

std::optional<int64_t> TopicHintTokens(int64_t w) {
  if (w <= 0) return std::nullopt;
  return std::min(CompactTriggerTokens(w) * 80 / 100, w * 50 / 100);
}

int64_t summaryOutputLimit(int64_t w) { return std::min<int64_t>(std::max<int64_t>(w * 3 / 100, 256), 4000); }

std::chrono::seconds compactionTimeout(int64_t w) {
  if (w <= 0) return std::chrono::seconds(600);
  // Grows in whole steps of 65536 tokens: 128000 gives 780 s.
  return std::chrono::seconds(std::min<int64_t>(600 + (w / 65536) * 180, 1800));
}

ReclaimLimits reclaimLimits(int64_t w) {
  const int64_t b = w >= 1 ? w : 65536;
  return {b * 20 / 100, 200, b * 5 / 100};
}

int64_t WriteContentLimitBytes(int64_t w) {
  if (w <= 0) return 16384;
  // For 128000: 19200, halved to 9600, times 4 is 38400 bytes.
  return std::clamp<int64_t>(4 * ((w * 15 / 100) / 2), 8192, 65536);
}

}  // namespace mivra::agent
