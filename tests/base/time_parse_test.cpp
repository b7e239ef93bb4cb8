/*
 * Checks that the RFC 3339 parser maps equivalent texts to one instant, reads back what the
 * formatter writes, and refuses anything else. The accepted cases compare against a time built
 * from calendar parts, so they do not depend on the formatter; the round trip then ties the two
 * together.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "base/text.h"

namespace mivra::base {
namespace {

using namespace std::chrono;

TEST(ParseRFC3339Test, ReadsZonesAndFractionsToTheSameInstant) {
  const system_clock::time_point want = sys_days(year{2006} / 1 / 2) + hours(15) + minutes(4) + seconds(5);
  struct Case {
    const char* text;
    nanoseconds extra;
  };
  const Case cases[] = {
      {"2006-01-02T15:04:05Z", nanoseconds(0)},
      {"2006-01-02T23:04:05+08:00", nanoseconds(0)},
      {"2006-01-02T11:34:05-03:30", nanoseconds(0)},
      {"2006-01-02T15:04:05.25Z", milliseconds(250)},
      {"2006-01-02T15:04:05.123456789Z", nanoseconds(123456789)},
      {"2006-01-02T15:04:05.1234567891Z", nanoseconds(123456789)},  // digits past nanoseconds dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = ParseRFC3339(c.text);
    ASSERT_TRUE(t.ok()) << t.error().Message();
    EXPECT_EQ(*t, want + duration_cast<system_clock::duration>(c.extra));
  }
}

TEST(ParseRFC3339Test, RoundTripsWhatTheFormatterWrites) {
  // A leap day, with a fraction of 5 ns that survives only if all nine digits are written and
  // read.
  const system_clock::time_point t = sys_days(year{2024} / 2 / 29) + hours(23) + nanoseconds(5);
  // The local zone is whatever the machine has; the offset in the text makes the result
  // independent of it.
  for (TimeZone zone : {TimeZone::UTC, TimeZone::Local}) {
    auto back = ParseRFC3339(FormatRFC3339Nano(t, zone));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, t);
  }
}

TEST(ParseRFC3339Test, RefusesOtherFormsAndImpossibleValues) {
  // The last two rows are well formed, but years 1 and 9999 lie outside the roughly 1677 to 2262
  // that a signed 64-bit nanosecond count from 1970 can hold.
  for (const char* text : {"", "2006-01-02", "2006-01-02 15:04:05Z", "2006-01-02t15:04:05Z",
                           "2006-01-02T15:04:05", "2006-01-02T15:04:05+0800", "2006-1-02T15:04:05Z",
                           "2006-01-02T15:04:05.Z", "2006-01-02T15:04:05Zjunk", "2006-02-30T15:04:05Z",
                           "2006-13-02T15:04:05Z", "2006-01-02T24:00:00Z", "2006-01-02T15:60:05Z",
                           "2006-01-02T15:04:05+24:00", "0001-01-01T00:00:00Z", "9999-01-01T00:00:00Z"}) {
    EXPECT_FALSE(ParseRFC3339(text).ok()) << text;
  }
}

}  // namespace
}  // namespace mivra::base
