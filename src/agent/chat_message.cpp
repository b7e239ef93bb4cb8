/*
 * Fills in missing cache counts in a usage record, and keeps a message's token count under a
 * mutex, returned only for a matching fingerprint.
 */
#include "agent/chat_message.h"

namespace mivra::agent {

void UsageInfo::normalize() {
  const int64_t cached = PromptTokensDetails.CachedTokens;
  if (PromptCacheHitTokens != 0 || cached <= 0) return;
  // With 100 prompt tokens and 80 cached, the miss count becomes 20.
  PromptCacheHitTokens = cached;
  // Compared before subtracting: the endpoint's counts can be anything.
  if (PromptTokens > cached) PromptCacheMissTokens = PromptTokens - cached;
}

TokenMemo& TokenMemo::operator=(const TokenMemo& other) noexcept {
  if (this == &other) return *this;
  uint64_t fingerprint;
  int64_t tokens;
  {
    // Released before Put locks this memo: two threads assigning in opposite directions cannot
    // deadlock.
    std::lock_guard lock(other.mu_);
    fingerprint = other.fingerprint_;
    tokens = other.tokens_;
  }
  Put(fingerprint, tokens);
  return *this;
}

std::optional<int64_t> TokenMemo::Get(uint64_t fingerprint) const noexcept {
  std::lock_guard lock(mu_);
  if (tokens_ < 0 || fingerprint_ != fingerprint) return std::nullopt;
  return tokens_;
}

void TokenMemo::Put(uint64_t fingerprint, int64_t tokens) const noexcept {
  std::lock_guard lock(mu_);
  fingerprint_ = fingerprint;
  tokens_ = tokens;
}

}  // namespace mivra::agent
