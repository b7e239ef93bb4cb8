#pragma once
// Points in time as the session store writes and reads them: with the UTC
// offset they were written in, and with a zero value (year 1, January 1,
// 00:00:00 UTC) that means "unset" and is still written like any other time.
// The clock is injectable so that tests can stand on either side of midnight
// or inside one second.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mivra::session {

using TimePoint = std::chrono::system_clock::time_point;
using Clock = std::function<TimePoint()>;

Clock SystemClock();

struct Timestamp {
  // Seconds since 1970-01-01T00:00:00Z, so that year 1 fits.
  int64_t unix_seconds = kZeroUnixSeconds;
  int32_t nanos = 0;           // 0..999,999,999
  int32_t offset_seconds = 0;  // east of UTC, as written

  static constexpr int64_t kZeroUnixSeconds = -62135596800;  // 0001-01-01T00:00:00Z

  bool IsZero() const { return unix_seconds == kZeroUnixSeconds && nanos == 0; }
  // Same instant, whatever the offset.
  bool operator==(const Timestamp& o) const { return unix_seconds == o.unix_seconds && nanos == o.nanos; }
  auto operator<=>(const Timestamp& o) const {
    if (auto c = unix_seconds <=> o.unix_seconds; c != 0) return c;
    return nanos <=> o.nanos;
  }
};

// t in the local time zone (its offset at that instant).
Timestamp LocalTimestamp(TimePoint t);

// "2006-01-02T15:04:05.999999999-07:00": trailing zeros of the fraction
// dropped, "Z" for offset 0.
std::string FormatTimestamp(const Timestamp& t);

// Reads the RFC 3339 form (any fraction length, "Z" or ±hh:mm).
std::optional<Timestamp> ParseTimestamp(std::string_view s);

// Local calendar fields of t: "2006-01-02" and "20060102-150405".
std::string LocalDateText(TimePoint t);
std::string LocalSecondText(TimePoint t);

}  // namespace mivra::session
