/*
 * Checks the text helpers: cutting and repairing UTF-8, trimming, case mapping, quoting, splitting
 * and joining, and the printed forms of durations and timestamps. Tests with many inputs loop over
 * a table of input and wanted output and stream the row's name or wanted text, so a failure points
 * at its row. The timestamp tests alone change process-wide state, the TZ variable, and so run in
 * a fixture that saves it before each test and puts it back after.
 */
#include "base/text.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

namespace mivra::base {
namespace {

using std::chrono::nanoseconds;

TEST(Utf8Test, ValidPrefixNeverSplitsAndStopsAtTheFirstBadByte) {
  struct Case {
    const char* name;
    std::string in;
    // Counts bytes, not runes. In "a世界" the first wide rune takes bytes 1 to 3, so a limit of 3
    // would cut it and yields "a", while 4 admits it whole.
    size_t max;
    std::string want;
  };
  const Case cases[] = {
      {"fits whole", "héllo", 10, "héllo"},
      {"cut between ASCII", "abcdef", 3, "abc"},
      {"backs off a split rune", "a世界", 3, "a"},
      {"rune exactly at the limit", "a世界", 4, "a世"},
      {"invalid byte before the limit", "ab\xffzzz", 5, "ab"},
      {"invalid byte first", "\x80" "abc", 3, ""},
      {"invalid byte after the limit is ignored", "abc\xff", 3, "abc"},
      {"zero limit", "abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidPrefix(c.in, c.max), c.want) << c.name;
}

TEST(Utf8Test, CountsCutsAndRepairs) {
  EXPECT_EQ(RuneCount("a世😀"), 3u);
  EXPECT_EQ(RuneCount("a\xe4\xb8z"), 4u);  // each stray byte counts once
  // The limit here is in runes, so 3 keeps all 8 bytes of "a世😀" (1 + 3 + 4).
  EXPECT_EQ(RunePrefix("a世😀b", 3), "a世😀");
  EXPECT_EQ(RunePrefix("ab", 5), "ab");
  EXPECT_TRUE(ValidUTF8("héllo 世界"));
  EXPECT_FALSE(ValidUTF8("\xed\xa0\x80"));  // an encoded surrogate
  // A broken sequence gets one U+FFFD for each stray byte, not one for the whole run: e4 and b8
  // give two.
  EXPECT_EQ(ToValidUTF8("a\xe4\xb8z\xff"), "a\uFFFD\uFFFDz\uFFFD");
}

TEST(TextTest, TrimSpaceAndFieldsUseUnicodeWhiteSpace) {
  EXPECT_EQ(TrimSpace(" \t\u3000\u00a0 hi there\r\n\u2029\u0085"), "hi there");
  EXPECT_EQ(TrimSpace(" \n "), "");
  // The end is found from the back: runs without ASCII, invalid bytes.
  EXPECT_EQ(TrimSpace("\u4e2d\u6587\u3000 \u00a0\u2029"), "\u4e2d\u6587");
  EXPECT_EQ(TrimSpace("a\xff\u3000"), "a\xff");
  // e3 80 is the start of U+3000 (e3 80 80) without its last byte. It must survive, while the
  // complete rune before it and the ASCII space after it go.
  EXPECT_EQ(TrimSpace("\u3000\xe3\x80 \n"), "\xe3\x80");
  EXPECT_EQ(TrimSpace(std::string(100000, 'y') + "\u3000\u3000"), std::string(100000, 'y'));
  EXPECT_EQ(TrimSpace("\u200b x"), "\u200b x");  // a zero-width space is not white space
  EXPECT_EQ(TrimSpace(" \xff "), "\xff");           // an invalid byte is not white space either
  EXPECT_EQ(Fields("  a\u3000b\t\tc\n"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(Fields(" \u2003 ").empty());
}

TEST(TextTest, ToLowerUsesSimpleCaseMapping) {
  // Each rune is mapped without looking at its neighbours, so the last Σ of a word becomes σ and
  // not the final form ς.
  EXPECT_EQ(ToLower("C:\\Users\\ÄÖÜ\\ΣΑΣ\\Straße"), "c:\\users\\äöü\\σασ\\straße");
  EXPECT_EQ(ToLower("\u0130"), "i");         // simple mapping, no combining dot
  EXPECT_EQ(ToLower("ÀB\xff"), "àb\uFFFD");  // invalid bytes are replaced
}

TEST(TextTest, EqualFoldASCIIIgnoresOnlyASCIICase) {
  EXPECT_TRUE(EqualFoldASCII("Content-Type", "content-TYPE"));
  EXPECT_TRUE(EqualFoldASCII("", ""));
  EXPECT_FALSE(EqualFoldASCII("Ä", "ä"));
  // '[' is 0x5b and '{' is 0x7b, the same 0x20 apart as 'A' and 'a', so a fold that merely ignored
  // that bit would match them.
  EXPECT_FALSE(EqualFoldASCII("[", "{")) << "only letters fold";
  EXPECT_FALSE(EqualFoldASCII(".TS", ".tsx"));
}

TEST(TextTest, QuoteEscapes) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain", "abc", R"("abc")"},
      {"quote and backslash", "a\"b\\", R"("a\"b\\")"},
      {"short escapes", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"other controls", std::string("\x01\x1b\x7f\0", 4), R"("\x01\x1b\x7f\x00")"},
      {"printable non-ASCII kept", "héllo 世界 😀", "\"héllo 世界 😀\""},
      {"non-printable runes", "\u0085\u00a0\u200b\u2028\U000E0001", R"("\u0085\u00a0\u200b\u2028\U000e0001")"},
      {"private use", "\ue000", R"("\ue000")"},
      {"invalid bytes", "a\xff\xe4\xb8", R"("a\xff\xe4\xb8")"},
      {"single quote kept", "it's", R"("it's")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.name;
}

TEST(TextTest, DurationTexts) {
  using namespace std::chrono_literals;
  struct Case {
    nanoseconds in;
    const char* want;
  };
  // From one minute up the smaller units are printed even when zero, so 60s is "1m0s". INT64_MIN
  // is the edge case because its magnitude does not fit in a signed 64-bit count, so plain
  // negation would overflow.
  const Case cases[] = {
      {0ns, "0s"},
      {12ns, "12ns"},
      {1500ns, "1.5\u00b5s"},
      {1us, "1\u00b5s"},
      {850ms, "850ms"},
      {1234567ns, "1.234567ms"},
      {4250ms, "4.25s"},
      {1s, "1s"},
      {60s, "1m0s"},
      {65s, "1m5s"},
      {1h, "1h0m0s"},
      {1h + 2min + 3s, "1h2m3s"},
      {100h + 1ns, "100h0m0.000000001s"},
      {-2s, "-2s"},
      {-1500us, "-1.5ms"},
      {nanoseconds(INT64_MIN), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.in), c.want) << c.want;
}

class TimeTextTest : public ::testing::Test {
 protected:
  // POSIX zone strings need no time-zone database.
  void SetZone(const char* tz) {
    setenv("TZ", tz, 1);
    // The C library caches the zone, and not every local-time call reads TZ again, so a change
    // must be followed by tzset().
    tzset();
  }
  void SetUp() override {
    const char* old = std::getenv("TZ");
    // Kept apart from the text so that an unset TZ is later unset again instead of being set to an
    // empty string.
    had_tz_ = old != nullptr;
    // Copied at once, since a later setenv() may invalidate the pointer from getenv().
    if (had_tz_) old_tz_ = old;
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_tz_ = false;
  std::string old_tz_;
};

TEST_F(TimeTextTest, RFC3339WithAndWithoutNanoseconds) {
  using namespace std::chrono;
  const system_clock::time_point base{seconds(1136214245)};  // 2006-01-02T15:04:05Z
  struct Case {
    nanoseconds frac;
    const char* want;
  };
  const Case cases[] = {
      {0ns, "2006-01-02T15:04:05Z"},
      {nanoseconds(100'000'000), "2006-01-02T15:04:05.1Z"},
      {nanoseconds(123'456'789), "2006-01-02T15:04:05.123456789Z"},
      {nanoseconds(1'000), "2006-01-02T15:04:05.000001Z"},
  };
  for (const auto& c : cases) {
    // The clock's tick may be coarser than a nanosecond, and then the sum would not convert
    // implicitly; the cast makes that conversion explicit.
    EXPECT_EQ(FormatRFC3339Nano(base + duration_cast<system_clock::duration>(c.frac), TimeZone::UTC), c.want);
  }
  // The form without a fraction truncates: 999 ms do not round up to second 06.
  EXPECT_EQ(FormatRFC3339(base + milliseconds(999), TimeZone::UTC), "2006-01-02T15:04:05Z");
  // Before the epoch the fraction still counts forward from the whole second.
  EXPECT_EQ(FormatRFC3339Nano(system_clock::time_point{milliseconds(-1500)}, TimeZone::UTC),
            "1969-12-31T23:59:58.5Z");

  // POSIX zone strings count hours west of UTC, so the sign is the reverse of the printed one:
  // CST-08:00 is eight hours ahead, and 15:04 becomes 23:04.
  SetZone("CST-08:00");
  EXPECT_EQ(FormatRFC3339(base, TimeZone::Local), "2006-01-02T23:04:05+08:00");
  SetZone("NST+03:30");
  EXPECT_EQ(FormatRFC3339Nano(base + milliseconds(250), TimeZone::Local), "2006-01-02T11:34:05.25-03:30");
  // A local zone with no offset prints Z, not +00:00.
  SetZone("UTC0");
  EXPECT_EQ(FormatRFC3339(base, TimeZone::Local), "2006-01-02T15:04:05Z");
}

TEST(TextTest, SplitJoinReplace) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Split("a,b,,c", ","), (V{"a", "b", "", "c"}));
  // Empty input gives one empty piece, not an empty list.
  EXPECT_EQ(Split("", ","), (V{""}));
  EXPECT_EQ(Split("a世", ""), (V{"a", "世"}));
  EXPECT_EQ(Split("a::b", "::"), (V{"a", "b"}));
  EXPECT_EQ(Join(V{"a", "", "c"}, ", "), "a, , c");
  EXPECT_EQ(Join(V{}, ","), "");
  // Matches are taken from the left and do not overlap: the first two letters become "b" and the
  // third stays.
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
  // An empty pattern matches before each rune and once at the end, so two runes get three dashes,
  // and none falls inside 世.
  EXPECT_EQ(ReplaceAll("a世", "", "-"), "-a-世-");
  EXPECT_EQ(ReplaceAll("abc", "x", "y"), "abc");
}

}  // namespace
}  // namespace mivra::base
