#pragma once
// Two background checks of the configured endpoints: the account balance of
// the providers that publish one, and whether a model reads images. Plain
// functions: no state, no messages; the caller's context cancels them and
// each applies its own time limit as well. Nothing is retried.

#include <cstdint>
#include <string>
#include <string_view>

#include "agent/model_entry.h"
#include "base/context.h"
#include "base/result.h"

namespace mivra::agent {

// The most of a probe's reply body read: both answers are small JSON.
inline constexpr int64_t kProbeBodyCap = 65536;

struct BalanceReport {
  std::string Text;        // e.g. "¥12.30"; "" when unsupported
  bool Supported = false;  // a provider's balance API answered
};

// Picks the provider by the base URL's host; other hosts, and entries
// without a URL or key, are unsupported without any request.
base::Result<BalanceReport> ProbeBalance(const base::Context& ctx, const ModelEntry& entry);
base::Result<BalanceReport> probeDeepSeekBalance(const base::Context& ctx, const ModelEntry& entry);
base::Result<BalanceReport> probeKimiBalance(const base::Context& ctx, const ModelEntry& entry);

// GET with the key as bearer token, under a 15 s limit; at most 64 KiB of the
// body. Any status but 200 is the error "balance: http <status>".
base::Result<std::string> httpGetJSON(const base::Context& ctx, const std::string& url, std::string_view key);

// "¥" for CNY/RMB, "$" for USD, else the code and a space ("" for "").
std::string currencySymbol(std::string_view code);
// The host (with any port) of a URL, as written.
std::string balanceHostOf(std::string_view baseURL);

// Asks the model to read the word in a small picture, under a 60 s limit.
// False only when the answer lacks the word or the endpoint refused the
// request itself; limits, authentication, server and network failures are
// errors, so that the caller records nothing and asks again later.
base::Result<bool> ProbeVision(const base::Context& ctx, const ModelEntry& entry);

// Upper-cased, keeping only A-Z and 0-9.
std::string normalizeAlnum(std::string_view text);

// The embedded probe picture (PNG bytes) and the question asked about it.
std::string_view visionProbeImage();
inline constexpr std::string_view kVisionProbeQuestion = "What text is shown in this image? Reply with only that text.";

}  // namespace mivra::agent
