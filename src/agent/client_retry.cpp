// Retry policy of the model client: which failures are repeated, how long to
// wait in between, and the time limits tests may shorten.

#include <cstdint>
#include <mutex>
#include <random>

#include "agent/client.h"
#include "base/text.h"

namespace mivra::agent {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr seconds kBackoffCap{30};
constexpr seconds kRetryAfterCap{60};

std::mutex& timingsMu() {
  static std::mutex mu;
  return mu;
}

ClientTimings& timingsLocked() {
  static ClientTimings t;
  return t;
}

// Seconds of a Retry-After that is a positive whole number; none otherwise
// (HTTP dates, zero, signs and stray characters are all ignored).
std::optional<int64_t> retryAfterSeconds(std::string_view text) {
  text = base::TrimSpace(text);
  if (text.empty()) return std::nullopt;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Anything past the cap reads as the cap; saturate instead of overflowing.
    if (n <= kRetryAfterCap.count()) n = n * 10 + (c - '0');
  }
  if (n <= 0) return std::nullopt;
  return n;
}

int64_t jitterUpTo(int64_t maxInclusive) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::uniform_int_distribution<int64_t>(0, maxInclusive)(rng);
}

}  // namespace

const base::Error& ErrIdleTimeout() {
  static const base::Error* e = new base::Error(base::Error::Sentinel("流式响应空闲超时"));
  return *e;
}

nanoseconds retryBackoff(int n, std::string_view retryAfter) {
  if (std::optional<int64_t> secs = retryAfterSeconds(retryAfter)) {
    return std::min<nanoseconds>(seconds(*secs), kRetryAfterCap);
  }
  nanoseconds base{0};
  if (n >= 0 && n < 64) {
    // Past 2^5 s the shift only matters for staying below the cap.
    base = n >= 5 ? nanoseconds(kBackoffCap) : std::min<nanoseconds>(seconds(int64_t{1} << n), kBackoffCap);
  }
  return base + nanoseconds(jitterUpTo(base.count() / 5));
}

bool sleepCtx(const base::Context& ctx, nanoseconds pause) {
  if (pause <= nanoseconds::zero()) return !ctx.Done();
  return !ctx.WaitFor(pause);
}

base::Error streamCtxErr(const base::Context& ctx) {
  std::optional<base::Error> cause = ctx.Cause();
  if (cause && cause->Is(ErrIdleTimeout())) return *cause;
  return ctx.Err().value_or(base::ErrCanceled());
}

bool isRetryableStatus(int status) {
  switch (status) {
    case 408:
    case 409:
    case 425:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
      return true;
    default:
      return false;
  }
}

ClientTimings clientTimings() {
  std::lock_guard lock(timingsMu());
  return timingsLocked();
}

void setClientTimingsForTesting(const ClientTimings& timings) {
  std::lock_guard lock(timingsMu());
  timingsLocked() = timings;
  if (timingsLocked().PauseDivisor < 1) timingsLocked().PauseDivisor = 1;
}

}  // namespace mivra::agent
