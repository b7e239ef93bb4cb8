/*
 * Converts between clock time points, timestamps that carry a UTC offset, and their texts. Local
 * conversions take the offset in force at the given instant from localtime_r. Formatting and
 * parsing work on whole days plus seconds of the day, rounding toward the past so that times
 * before 1970 come out right.
 */
#include "session/clock.h"

#include <time.h>

#include <cstdio>

namespace mivra::session {

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr int64_t kDaySeconds = 86400;

// Rounds down where plain division rounds toward zero: floorDiv(-1, 86400) is 0 - 1 = -1, the day
// before the epoch.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

struct LocalFields {
  struct tm tm {};
  int32_t offset = 0;
};

LocalFields localFields(TimePoint t) {
  LocalFields f;
  // Floored first, so half a second before the epoch becomes second -1 and not 0.
  const time_t secs = std::chrono::system_clock::to_time_t(
      std::chrono::floor<std::chrono::seconds>(t));
  localtime_r(&secs, &f.tm);
  f.offset = static_cast<int32_t>(f.tm.tm_gmtoff);
  return f;
}

// Leaves out untouched on failure. Signs and spaces are refused, as each character must be a
// digit.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

// Reads "Z" or "±hh:mm" at s[pos], which must end the text.
std::optional<int32_t> parseOffset(std::string_view s, size_t pos) {
  if (pos >= s.size()) return std::nullopt;
  if ((s[pos] == 'Z' || s[pos] == 'z') && pos + 1 == s.size()) return 0;
  if (s[pos] != '+' && s[pos] != '-') return std::nullopt;
  int hh = 0, mm = 0;
  // The length test comes first and makes the later indexing valid. "+05:30" gives 5 * 3600 + 30 *
  // 60 = 19800.
  if (pos + 6 != s.size() || !digits(s, pos + 1, 2, hh) || s[pos + 3] != ':' || !digits(s, pos + 4, 2, mm) ||
      hh > 23 || mm > 59) {
    return std::nullopt;
  }
  const int32_t off = hh * 3600 + mm * 60;
  return s[pos] == '-' ? -off : off;
}

}  // namespace

Clock SystemClock() {
  return [] { return std::chrono::system_clock::now(); };
}

Timestamp LocalTimestamp(TimePoint t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  Timestamp ts;
  ts.unix_seconds = floorDiv(ns, 1'000'000'000);
  // The floored seconds keep this in 0..999,999,999: ns = -1 gives second -1 and nanos
  // 999,999,999.
  ts.nanos = static_cast<int32_t>(ns - ts.unix_seconds * 1'000'000'000);
  ts.offset_seconds = localFields(t).offset;
  return ts;
}

std::string FormatTimestamp(const Timestamp& t) {
  // The stored seconds are UTC; adding the offset gives the wall-clock time that is printed.
  const int64_t local = t.unix_seconds + t.offset_seconds;
  const int64_t day = floorDiv(local, kDaySeconds);
  const int64_t sod = local - day * kDaySeconds;
  const year_month_day ymd{sys_days{days{day}}};
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                        static_cast<int>(sod / 3600), static_cast<int>(sod / 60 % 60), static_cast<int>(sod % 60));
  std::string out(buf, static_cast<size_t>(n));
  if (t.nanos != 0) {
    std::snprintf(buf, sizeof buf, ".%09d", t.nanos);
    // nanos is not 0 here, so trimming stops at a nonzero digit before it reaches the point:
    // 500,000,000 becomes ".5".
    std::string frac(buf);
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  if (t.offset_seconds == 0) return out + "Z";
  const int32_t off = t.offset_seconds < 0 ? -t.offset_seconds : t.offset_seconds;
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", t.offset_seconds < 0 ? '-' : '+', off / 3600, off / 60 % 60);
  return out + buf;
}

std::optional<Timestamp> ParseTimestamp(std::string_view s) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  // The size test must stay ahead of the first s[...] access, since the && and || chain stops
  // there for short input.
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se)) {
    return std::nullopt;
  }
  const year_month_day ymd{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(mo)},
                           std::chrono::day{static_cast<unsigned>(d)}};
  // ymd.ok() refuses dates such as February 30; a leap second written as 60 is refused too.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 59) return std::nullopt;
  size_t pos = 19;
  int32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    size_t start = ++pos;
    int32_t scale = 100'000'000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // For ".25" this adds 2 * 100,000,000 and 5 * 10,000,000. After nine digits scale is 0, so
      // further digits are consumed but dropped, not rounded.
      if (scale > 0) nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  auto off = parseOffset(s, pos);
  if (!off) return std::nullopt;
  Timestamp t;
  const int64_t day = sys_days{ymd}.time_since_epoch().count();
  // Subtracting the offset leads back to UTC: 01:00 at +02:00 is 23:00 of the day before.
  t.unix_seconds = day * kDaySeconds + h * 3600 + mi * 60 + se - *off;
  t.nanos = nanos;
  t.offset_seconds = *off;
  return t;
}

std::string LocalDateText(TimePoint t) {
  const LocalFields f = localFields(t);
  char buf[32];
  // tm_year counts from 1900 and tm_mon from 0.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", f.tm.tm_year + 1900, f.tm.tm_mon + 1, f.tm.tm_mday);
  return buf;
}

// The fields have fixed width and run from year to second. NewConversation uses this text as the
// base of a conversation id.
std::string LocalSecondText(TimePoint t) {
  const LocalFields f = localFields(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", f.tm.tm_year + 1900, f.tm.tm_mon + 1, f.tm.tm_mday,
                f.tm.tm_hour, f.tm.tm_min, f.tm.tm_sec);
  return buf;
}

}  // namespace mivra::session
