// Reading RFC 3339 times (declared in text.h).

#include <cstdint>
#include <limits>

#include "base/text.h"

namespace mivra::base {

namespace {

// Reads exactly n digits at s[*pos]; false when any is missing.
bool readDigits(std::string_view s, size_t* pos, int n, int* out) {
  // Checked up front so that the loop stays inside s. Neither *pos nor *out changes unless all n
  // digits are there.
  if (*pos + static_cast<size_t>(n) > s.size()) return false;
  int v = 0;
  for (int i = 0; i < n; ++i) {
    const char c = s[*pos + static_cast<size_t>(i)];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *pos += static_cast<size_t>(n);
  *out = v;
  return true;
}

// Steps over c only when it is there. On a mismatch *pos stays, which lets readZone try 'Z' and
// then look at the same character for a sign.
bool expect(std::string_view s, size_t* pos, char c) {
  if (*pos >= s.size() || s[*pos] != c) return false;
  ++*pos;
  return true;
}

struct TimeFields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int64_t nanos = 0;
  int64_t offset_seconds = 0;
};

bool readDateTime(std::string_view s, size_t* pos, TimeFields* f) {
  // Checks the form only: month 13 passes here and is refused by ParseRFC3339.
  return readDigits(s, pos, 4, &f->year) && expect(s, pos, '-') && readDigits(s, pos, 2, &f->month) &&
         expect(s, pos, '-') && readDigits(s, pos, 2, &f->day) && expect(s, pos, 'T') &&
         readDigits(s, pos, 2, &f->hour) && expect(s, pos, ':') && readDigits(s, pos, 2, &f->minute) &&
         expect(s, pos, ':') && readDigits(s, pos, 2, &f->second);
}

// ".123456789…": the first nine digits count, later ones are dropped.
bool readFraction(std::string_view s, size_t* pos, TimeFields* f) {
  // The fraction is optional; without it nanos stays 0.
  if (*pos >= s.size() || s[*pos] != '.') return true;
  ++*pos;
  const size_t start = *pos;
  // The weight of the first digit: ".25" adds 200000000 and 50000000. After the ninth digit the
  // division leaves 0, so further digits are read but add nothing.
  int64_t scale = 100000000;
  while (*pos < s.size() && s[*pos] >= '0' && s[*pos] <= '9') {
    f->nanos += (s[*pos] - '0') * scale;
    scale /= 10;
    ++*pos;
  }
  // A point with no digit after it is refused.
  return *pos > start;
}

bool readZone(std::string_view s, size_t* pos, TimeFields* f) {
  if (expect(s, pos, 'Z')) return true;
  if (*pos >= s.size() || (s[*pos] != '+' && s[*pos] != '-')) return false;
  const int sign = s[*pos] == '-' ? -1 : 1;
  ++*pos;
  int hh = 0, mm = 0;
  if (!readDigits(s, pos, 2, &hh) || !expect(s, pos, ':') || !readDigits(s, pos, 2, &mm)) return false;
  if (hh > 23 || mm > 59) return false;
  // "-05:30" gives -(18000 + 1800) = -19800.
  f->offset_seconds = sign * (hh * 3600 + mm * 60);
  return true;
}

}  // namespace

Result<std::chrono::system_clock::time_point> ParseRFC3339(std::string_view s) {
  using namespace std::chrono;
  TimeFields f;
  size_t pos = 0;
  // The last test refuses text left over after the zone.
  if (!readDateTime(s, &pos, &f) || !readFraction(s, &pos, &f) || !readZone(s, &pos, &f) || pos != s.size()) {
    return Error("parsing time " + Quote(s) + " as RFC 3339: invalid form");
  }
  const year_month_day ymd{year{f.year}, month{static_cast<unsigned>(f.month)},
                           day{static_cast<unsigned>(f.day)}};
  // ok() knows month lengths and leap years, so 2023-02-29 fails here. A leap second written as 60
  // fails too.
  if (!ymd.ok() || f.hour > 23 || f.minute > 59 || f.second > 59) {
    return Error("parsing time " + Quote(s) + ": value out of range");
  }
  // Local time is UTC plus the offset, so the offset is taken off: 08:00:00+08:00 is 00:00:00Z.
  const int64_t secs = int64_t{sys_days(ymd).time_since_epoch().count()} * 86400 + f.hour * 3600 +
                       f.minute * 60 + f.second - f.offset_seconds;
  // The clock counts nanoseconds in 64 bits: about 292 years either side of 1970.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1000000000 - 1;
  // Tested in whole seconds, before the conversion to nanoseconds could overflow. The spare second
  // in kLimit leaves room for the fraction.
  if (secs > kLimit || secs < -kLimit) return Error("parsing time " + Quote(s) + ": year out of range");
  return system_clock::time_point{duration_cast<system_clock::duration>(seconds(secs) + nanoseconds(f.nanos))};
}

}  // namespace mivra::base
