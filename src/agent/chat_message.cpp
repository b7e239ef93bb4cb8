#include "agent/chat_message.h"

namespace mivra::agent {

void UsageInfo::normalize() {
  const int64_t cached = PromptTokensDetails.CachedTokens;
  if (PromptCacheHitTokens != 0 || cached <= 0) return;
  PromptCacheHitTokens = cached;
  // Compared before subtracting: the endpoint's counts can be anything.
  if (PromptTokens > cached) PromptCacheMissTokens = PromptTokens - cached;
}

}  // namespace mivra::agent
