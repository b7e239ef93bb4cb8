#include "base/json_writer.h"

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mivra::base {
namespace {

std::string jsonQuoted(std::string_view s) {
  std::string out;
  AppendJsonString(out, s);
  return out;
}

TEST(JsonStringTest, EscapesTrickyInput) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain", "abc", R"("abc")"},
      {"empty", "", R"("")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"html characters", "<a href=\"x\">&amp;</a>", R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
      {"short escapes", "\n\r\t", R"("\n\r\t")"},
      {"other controls", std::string("\x01\b\f\x1f\0", 5), R"("\u0001\u0008\u000c\u001f\u0000")"},
      {"delete kept", "\x7f", "\"\x7f\""},
      {"line and paragraph separators", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"other non-ASCII kept", "héllo 世界 😀 \u2027\u202a", "\"héllo 世界 😀 \u2027\u202a\""},
      {"lone continuation byte", "a\x80z", R"("a\ufffdz")"},
      {"truncated sequence: one per byte", "\xe4\xb8", R"("\ufffd\ufffd")"},
      {"truncated then ASCII", "\xe2\x80x", R"("\ufffd\ufffdx")"},
      {"overlong form", "\xc0\xaf", R"("\ufffd\ufffd")"},
      {"encoded surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"invalid byte 0xff", "\xff", R"("\ufffd")"},
      {"valid U+FFFD kept", "\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsonQuoted(c.in), c.want) << c.name;
    // Whatever we write must read back as JSON.
    EXPECT_TRUE(nlohmann::json::accept(jsonQuoted(c.in))) << c.name;
  }
}

TEST(JsonNumberTest, DoublesInShortestRoundTripForm) {
  struct Case {
    double in;
    const char* want;
  };
  const Case cases[] = {
      {0.5, "0.5"},
      {100, "100"},
      {0, "0"},
      {-0.0, "-0"},
      {-2.25, "-2.25"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {1e20, "100000000000000000000"},
      {1.2345678901234568e20, "123456789012345680000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.25e-10, "1.25e-10"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJsonDouble(out, c.in);
    EXPECT_EQ(out, c.want) << c.want;
  }
}

TEST(JsonWriterTest, RecordKeysKeepDeclarationOrder) {
  JsonWriter w;
  w.BeginObject()
      .Key("zeta").Int(-1)
      .Key("alpha").BeginObject()
          .Key("y").Bool(true)
          .Key("b").Null()
          .Key("list").BeginArray().Uint(18446744073709551615u).Double(2.5).String("<x>").EndArray()
      .EndObject()
      .Key("empty").BeginObject().EndObject()
      .Key("none").BeginArray().EndArray()
      .EndObject();
  EXPECT_EQ(w.Take(),
            R"({"zeta":-1,"alpha":{"y":true,"b":null,"list":[18446744073709551615,2.5,"\u003cx\u003e"]},)"
            R"("empty":{},"none":[]})");
  // The writer is empty and reusable after Take.
  w.BeginArray().EndArray();
  EXPECT_EQ(w.Take(), "[]");
}

TEST(JsonWriterTest, IndentedFormPutsEachMemberOnItsOwnLine) {
  JsonWriter w(Indent::TwoSpaces);
  w.BeginObject()
      .Key("b").BeginArray().Int(1).BeginObject().Key("k").String("v").EndObject().EndArray()
      .Key("a").BeginObject().EndObject()
      .Key("c").BeginArray().EndArray()
      .Key("d").String("x")
      .EndObject();
  EXPECT_EQ(w.Take(),
            "{\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"k\": \"v\"\n"
            "    }\n"
            "  ],\n"
            "  \"a\": {},\n"
            "  \"c\": [],\n"
            "  \"d\": \"x\"\n"
            "}");
}

TEST(JsonWriterTest, MapsAreSortedByBytes) {
  // Upper case sorts before lower case, and non-ASCII (high bytes) after both.
  std::unordered_map<std::string, int> m = {{"b", 2}, {"B", 3}, {"é", 4}, {"a", 1}, {"", 0}};
  JsonWriter w;
  WriteSortedObject(w, m, [](JsonWriter& jw, int v) { jw.Int(v); });
  EXPECT_EQ(w.Take(), R"({"":0,"B":3,"a":1,"b":2,"é":4})");
}

TEST(JsonWriterTest, RawJsonPassesThrough) {
  const std::string raw = R"({"z":1,"a":[true,"<\u00e9>"],"n":1.50})";
  JsonWriter w;
  w.BeginObject().Key("params").Raw(RawJSON{raw}).Key("after").Int(2).EndObject();
  EXPECT_EQ(w.Take(), R"({"params":)" + raw + R"(,"after":2})");

  JsonWriter iw(Indent::TwoSpaces);
  iw.BeginObject().Key("params").Raw(R"({ "z" : 1, "s":"a, b: {c}", "e" : { }, "l":[1,2]})").EndObject();
  EXPECT_EQ(iw.Take(),
            "{\n"
            "  \"params\": {\n"
            "    \"z\": 1,\n"
            "    \"s\": \"a, b: {c}\",\n"
            "    \"e\": {},\n"
            "    \"l\": [\n"
            "      1,\n"
            "      2\n"
            "    ]\n"
            "  }\n"
            "}");
}

TEST(JsonWriterTest, NlohmannValuesGoThroughOurRules) {
  const auto v = nlohmann::json::parse(R"({"b":[1,-2,0.5,1e21,null,false],"a":"<&>","A":{"y":{},"x":[]}})");
  EXPECT_EQ(ToJson(v), R"({"A":{"x":[],"y":{}},"a":"\u003c\u0026\u003e","b":[1,-2,0.5,1e+21,null,false]})");
  EXPECT_EQ(ToJson(v, Indent::TwoSpaces),
            "{\n"
            "  \"A\": {\n"
            "    \"x\": [],\n"
            "    \"y\": {}\n"
            "  },\n"
            "  \"a\": \"\\u003c\\u0026\\u003e\",\n"
            "  \"b\": [\n"
            "    1,\n"
            "    -2,\n"
            "    0.5,\n"
            "    1e+21,\n"
            "    null,\n"
            "    false\n"
            "  ]\n"
            "}");
  // nlohmann keeps invalid UTF-8 it was handed; we replace it instead of throwing.
  EXPECT_EQ(ToJson(nlohmann::json("ok\xff")), R"("ok\ufffd")");
}

}  // namespace
}  // namespace mivra::base
