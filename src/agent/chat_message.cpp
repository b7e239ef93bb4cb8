#include "agent/chat_message.h"

namespace mivra::agent {

void UsageInfo::normalize() {
  const int64_t cached = PromptTokensDetails.CachedTokens;
  if (PromptCacheHitTokens != 0 || cached <= 0) return;
  PromptCacheHitTokens = cached;
  if (PromptTokens - cached > 0) PromptCacheMissTokens = PromptTokens - cached;
}

}  // namespace mivra::agent
