// Strict field readers of stored records: what leaves a field alone, what
// rejects the record.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/json_read.h"

namespace mivra::base {
namespace {

using nlohmann::json;

TEST(JsonReadTest, IntegersOnlyWhenTheyFitInSixtyFourSignedBits) {
  struct Case {
    const char* doc;
    bool ok;
    int64_t want;  // 7 is the field's value before reading
  };
  const Case cases[] = {
      {R"({})", true, 7},
      {R"({"n":null})", true, 7},
      {R"({"n":-5})", true, -5},
      {R"({"n":9223372036854775807})", true, INT64_MAX},
      {R"({"n":9223372036854775808})", false, 7},   // would wrap to a negative number
      {R"({"n":18446744073709551615})", false, 7},  // would read as -1
      {R"({"n":1.5})", false, 7},
      {R"({"n":"5"})", false, 7},
  };
  for (const Case& c : cases) {
    int64_t n = 7;
    EXPECT_EQ(ReadJsonInt(json::parse(c.doc), "n", n), c.ok) << c.doc;
    EXPECT_EQ(n, c.want) << c.doc;
  }
}

TEST(JsonReadTest, TextAndFlagsRejectOtherTypes) {
  std::string s = "kept";
  bool b = true;
  const json doc = json::parse(R"({"s":"x","b":false,"n":1,"z":null})");
  EXPECT_TRUE(ReadJsonText(doc, "z", s));
  EXPECT_TRUE(ReadJsonBool(doc, "missing", b));
  EXPECT_EQ(s, "kept");
  EXPECT_TRUE(b);
  EXPECT_TRUE(ReadJsonText(doc, "s", s));
  EXPECT_TRUE(ReadJsonBool(doc, "b", b));
  EXPECT_EQ(s, "x");
  EXPECT_FALSE(b);
  EXPECT_FALSE(ReadJsonText(doc, "n", s));
  EXPECT_FALSE(ReadJsonBool(doc, "s", b));
}

TEST(JsonTextTest, ReplacesOnlyWhatTheDecoderWouldRefuse) {
  struct Case {
    std::string in;
    std::string want;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"\"a\xFF" "b\"", "\"a" + fffd + "b\""},
      {"\"\xED\xA0\x80\"", "\"" + fffd + fffd + fffd + "\""},  // a surrogate written as UTF-8
      {R"("\ud800x")", R"("\ufffdx")"},
      {R"("\uDC00")", R"("\ufffd")"},
      {R"("\ud800\ud83d\ude00")", R"("\ufffd\ud83d\ude00")"},  // a high one, then a whole pair
      {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},
      {R"("\\ud800")", R"("\\ud800")"},  // an escaped backslash, then plain text
      {R"("\u00e9\n")", R"("\u00e9\n")"},
      {R"("\u12")", R"("\u12")"},  // not an escape at all: left for the decoder to refuse
      {"\"\\", "\"\\"},
  };
  for (const Case& c : cases) {
    const std::string got = ReplaceInvalidJsonText(c.in);
    EXPECT_EQ(got, c.want) << c.in;
    if (c.in != R"("\u12")" && c.in != "\"\\") {
      EXPECT_TRUE(json::accept(got)) << got;
    }
  }
}

TEST(JsonTextTest, TextHoldingANulIsNotJson) {
  const std::string cut("{\"path\":\"a.go\"}\0 junk", 21);
  EXPECT_TRUE(json::accept(cut)) << "the library stops at the NUL; the guard exists for that";
  EXPECT_FALSE(AcceptJson(cut));
  Status s = CheckOutsideJson(cut);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Message(), "invalid character NUL at offset 15");
  EXPECT_TRUE(AcceptJson(R"({"path":"a.go"})"));
  EXPECT_TRUE(CheckOutsideJson("{}").ok());
}

// Copying or writing a value recurses once per level, so outside text nested
// past the limit is refused before the library sees it; brackets inside
// strings do not count, and the limit itself is still accepted.
TEST(JsonTextTest, NestingPastTheLimitIsRefused) {
  auto nested = [](int depth, const char* open, const char* close) {
    std::string s;
    for (int i = 0; i < depth; i++) s += open;
    s += "1";
    for (int i = 0; i < depth; i++) s += close;
    return s;
  };
  EXPECT_TRUE(AcceptJson(nested(kMaxJsonDepth, "[", "]")));
  EXPECT_TRUE(AcceptJson(nested(kMaxJsonDepth / 2, "{\"k\":[", "]}")));
  EXPECT_FALSE(AcceptJson(nested(kMaxJsonDepth + 1, "[", "]")));
  Status s = CheckOutsideJson(nested(100000, "{\"a\":", "}"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Message(), "invalid JSON: nested deeper than 512 levels at offset 2560");
  // Brackets in strings, escaped quotes included, are text.
  const std::string inString = "[\"" + std::string(2000, '[') + "\\\"{{{\"]";
  EXPECT_TRUE(AcceptJson(inString)) << inString;
  // Closers never push the count below zero, so they cannot buy depth.
  EXPECT_FALSE(CheckOutsideJson(std::string(1000, ']') + nested(kMaxJsonDepth + 1, "[", "]")).ok());
}

}  // namespace
}  // namespace mivra::base
