// Durations and times as text (declared in text.h).

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "base/text.h"

namespace mivra::base {

namespace {

// Prepends to the buffer ending at *pos: digits of v after a decimal point,
// prec digits of them, trailing zeros (and a bare point) dropped. Returns v
// with those digits removed.
uint64_t prependFraction(char* buf, int* pos, uint64_t v, int prec) {
  // Digits come lowest first, so zeros are skipped until a nonzero one appears: v = 4250000000
  // with prec 9 passes seven zeros, writes 5, 2 and the point, and returns 4.
  bool printed = false;
  for (int i = 0; i < prec; ++i) {
    const int digit = static_cast<int>(v % 10);
    printed = printed || digit != 0;
    if (printed) buf[--*pos] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (printed) buf[--*pos] = '.';
  return v;
}

void prependInt(char* buf, int* pos, uint64_t v) {
  // The body runs at least once so that 0 is written as "0", as in "1m0s".
  do {
    buf[--*pos] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
}

void prepend(char* buf, int* pos, std::string_view s) {
  for (size_t i = s.size(); i-- > 0;) buf[--*pos] = s[i];
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  const int64_t n = d.count();
  if (n == 0) return "0s";
  const bool neg = n < 0;
  // Unsigned negation keeps the most negative value exact.
  uint64_t u = neg ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  // Filled from its end towards its start, since the low digits come first. The longest text,
  // "-2562047h47m16.854775808s", has 25 characters.
  char buf[40];
  int pos = sizeof buf;
  if (u < 1'000'000'000) {
    // Below a second: one unit, with a fraction.
    if (u < 1'000) {
      prepend(buf, &pos, "ns");
    } else if (u < 1'000'000) {
      prepend(buf, &pos, "\u00b5s");
      // Three digits turn nanoseconds into microseconds: 1500 writes ".5" and leaves 1 for the
      // whole part.
      u = prependFraction(buf, &pos, u, 3);
    } else {
      prepend(buf, &pos, "ms");
      u = prependFraction(buf, &pos, u, 6);
    }
    prependInt(buf, &pos, u);
  } else {
    prepend(buf, &pos, "s");
    u = prependFraction(buf, &pos, u, 9);
    prependInt(buf, &pos, u % 60);
    // From here u counts minutes, and after the next division hours: 3723 seconds give 3s, then 62
    // minutes give 2m, then 1h.
    u /= 60;
    // Larger units are left out when zero, but smaller ones stay: an hour is "1h0m0s".
    if (u > 0) {
      prepend(buf, &pos, "m");
      prependInt(buf, &pos, u % 60);
      u /= 60;
      if (u > 0) {
        prepend(buf, &pos, "h");
        prependInt(buf, &pos, u);
      }
    }
  }
  if (neg) buf[--pos] = '-';
  return std::string(buf + pos, sizeof buf - static_cast<size_t>(pos));
}

namespace {

enum class Fraction { kOmit, kNanos };

std::string formatRFC3339(std::chrono::system_clock::time_point t, TimeZone zone, Fraction fraction) {
  using namespace std::chrono;
  const auto since = duration_cast<nanoseconds>(t.time_since_epoch());
  // Rounds towards the past, so nanos is never negative, even before 1970: -0.25 s becomes second
  // -1 plus 750000000 ns.
  const auto secs = floor<seconds>(since);
  const auto nanos = (since - secs).count();
  const std::time_t tt = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  // The _r forms fill the caller's tm instead of a shared one, so threads can format times at
  // once.
  if (zone == TimeZone::UTC) {
    gmtime_r(&tt, &tm);
  } else {
    localtime_r(&tt, &tm);
  }
  char buf[64];
  int len = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out(buf, static_cast<size_t>(len));
  // Besides dropping an empty fraction, the test for nonzero nanos makes the trimming loop stop at
  // a digit. 5000000 prints as ".005000000" and is cut to ".005".
  if (fraction == Fraction::kNanos && nanos != 0) {
    len = std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
    while (buf[len - 1] == '0') --len;
    out.append(buf, static_cast<size_t>(len));
  }
  // tm_gmtoff is in seconds east of UTC and includes daylight saving time in force at t.
  const long off = zone == TimeZone::UTC ? 0 : tm.tm_gmtoff;
  if (off == 0) {
    out.push_back('Z');
  } else {
    // Split without the sign, so that it is written once and not again with the minutes: -12600
    // gives 3 and 30, hence "-03:30".
    const long a = off < 0 ? -off : off;
    len = std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", off < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    out.append(buf, static_cast<size_t>(len));
  }
  return out;
}

}  // namespace

std::string FormatRFC3339(std::chrono::system_clock::time_point t, TimeZone zone) {
  return formatRFC3339(t, zone, Fraction::kOmit);
}

std::string FormatRFC3339Nano(std::chrono::system_clock::time_point t, TimeZone zone) {
  return formatRFC3339(t, zone, Fraction::kNanos);
}

}  // namespace mivra::base
