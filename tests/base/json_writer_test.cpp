/*
 * Checks the exact bytes the JSON writer produces, from single strings and doubles up to nested
 * objects, indented output, raw fragments and nlohmann values. String escaping is tested twice:
 * against a table of hand-written results, and against a slow reference escaper fed with random
 * mixes of awkward pieces. The later tests build on those rules, so they compare whole documents
 * as text, where a misplaced comma, space or key fails the test.
 */
#include "base/json_writer.h"

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mivra::base {
namespace {

// AppendJsonString adds to the end of its argument, so starting from an empty string leaves just
// the quoted form to compare.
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

// A slow escaper written from the rules alone, rune by rune, to hold the
// writer's fast paths to the same bytes.
std::string referenceQuoted(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Writes four hex digits, highest first: 0x2028 is shifted by 12, 8, 4 and 0 and gives 2, 0, 2,
  // 8. Four digits are enough because the largest value passed in is 0xFFFD.
  auto u = [](std::string& out, unsigned v) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
  };
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would pass
    // the ASCII test below.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c == '"') out += "\\\"";
      else if (c == '\\') out += "\\\\";
      else if (c == '\n') out += "\\n";
      else if (c == '\r') out += "\\r";
      else if (c == '\t') out += "\\t";
      else if (c < 0x20 || c == '<' || c == '>' || c == '&') u(out, c);
      else out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Length and smallest value of the sequence c starts, or 0 when none.
    const int len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    unsigned rune = 0;
    // The length is checked before any following byte is read, so a sequence cut off by the end of
    // the input leaves ok false and nothing is read past the end.
    bool ok = len > 0 && i + static_cast<size_t>(len) <= s.size();
    if (ok) {
      // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
      // For e2 80 a8 the rune starts as 2, becomes 0x80 after the second byte and 0x2028 after the
      // third.
      rune = c & (0xFF >> (len + 1));
      for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        ok = ok && (b & 0xC0) == 0x80;
        rune = (rune << 6) | (b & 0x3F);
      }
      // A rune below the minimum for its length is an overlong form: e0 80 80 decodes to 0, under
      // 0x800. The upper limit turns away f4 90 80 80, which decodes to 0x110000, and the last
      // test turns away encoded surrogates.
      const unsigned min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
      ok = ok && rune >= min && rune <= 0x10FFFF && !(rune >= 0xD800 && rune <= 0xDFFF);
    }
    if (!ok) {
      u(out, 0xFFFD);
      // Stepping one byte, not the whole sequence, gives one replacement per bad byte. For e2 80 x
      // the lead fails, then 80 fails on its own as it starts nothing, and x is copied as usual.
      ++i;
    } else if (rune == 0x2028 || rune == 0x2029) {
      u(out, rune);
      i += static_cast<size_t>(len);
    } else {
      out.append(s.substr(i, static_cast<size_t>(len)));
      i += static_cast<size_t>(len);
    }
  }
  return out + "\"";
}

TEST(JsonStringTest, MatchesASimpleReferenceOnRandomInput) {
  // Pieces that sit on every boundary the writer cares about, mixed with
  // long plain runs so that word-sized steps meet them at every offset.
  const std::vector<std::string> pieces = {
      "a", "Z", "~", " ", "\x7f", "plain ascii text ", "0123456789abcdef", "\"", "\\", "<", ">", "&", "\n", "\r",
      "\t", std::string(1, '\0'), "\x01", "\x1f", "é", "世", "😀", "\u2028", "\u2029", "\u2027", "\u202a",
      "\xef\xbf\xbd", "\x80", "\xbf", "\xc0", "\xc1\xbf", "\xc2", "\xe0\x80", "\xe0\xa0", "\xed\xa0\x80",
      "\xed\x9f\xbf", "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf5", "\xff", "\xe2\x80", "\xe2\x80\xa8"};
  // The fixed seed makes a failing round come back on the next run.
  std::mt19937 rng(20261217);
  for (int round = 0; round < 4000; ++round) {
    std::string in;
    // n runs from 0 to 39, so empty input is covered too. Neighbouring pieces can also join into
    // something new: c2 followed by 80 is a valid two-byte character.
    const int n = static_cast<int>(rng() % 40);
    for (int k = 0; k < n; ++k) {
      if (rng() % 4 == 0) {
        in.append(rng() % 24, static_cast<char>('a' + rng() % 26));
      } else {
        in += pieces[rng() % pieces.size()];
      }
    }
    ASSERT_EQ(jsonQuoted(in), referenceQuoted(in)) << ::testing::PrintToString(in);
  }
  // Every single byte value, alone and inside a long run.
  for (int b = 0; b < 256; ++b) {
    // Built from a count and a character, so that b = 0 gives a string holding one NUL and not an
    // empty one.
    const std::string one(1, static_cast<char>(b));
    ASSERT_EQ(jsonQuoted(one), referenceQuoted(one)) << b;
    // Puts the byte at offset 13 of a 32-byte string, with plain text on both sides.
    const std::string run = std::string(13, 'x') + one + std::string(18, 'y');
    ASSERT_EQ(jsonQuoted(run), referenceQuoted(run)) << b;
  }
  // Appending keeps what the output already held.
  std::string out = "prefix";
  AppendJsonString(out, "a<b");
  EXPECT_EQ(out, "prefix\"a\\u003cb\"");
}

TEST(JsonNumberTest, DoublesInShortestRoundTripForm) {
  struct Case {
    double in;
    const char* want;
  };
  // Plain decimal notation is expected from 0.000001 up to, but not including, 1e21, with zeros
  // filling the places after the last significant digit. Outside that range the exponent form is
  // used, with a plus sign for positive exponents and no padding zeros. Negative zero keeps its
  // sign. NaN and infinity become null because JSON has no number for them.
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
  // The keys are deliberately out of alphabetical order, so sorting them would fail the test. The
  // Uint value is the largest 64-bit one, which neither a signed integer nor a double could carry
  // exactly.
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
  // The callback writes just the value; the key comes from WriteSortedObject. An unordered_map
  // promises no iteration order, so the fixed result depends on the sort.
  WriteSortedObject(w, m, [](JsonWriter& jw, int v) { jw.Int(v); });
  EXPECT_EQ(w.Take(), R"({"":0,"B":3,"a":1,"b":2,"é":4})");
}

TEST(JsonWriterTest, RawJsonPassesThrough) {
  // Unsorted keys, an unescaped < and the number 1.50 would each change if the compact writer
  // parsed and rewrote the fragment.
  const std::string raw = R"({"z":1,"a":[true,"<\u00e9>"],"n":1.50})";
  JsonWriter w;
  w.BeginObject().Key("params").Raw(RawJSON{raw}).Key("after").Int(2).EndObject();
  EXPECT_EQ(w.Take(), R"({"params":)" + raw + R"(,"after":2})");

  JsonWriter iw(Indent::TwoSpaces);
  // With indentation on, the fragment is laid out afresh: spacing between tokens is replaced and
  // nesting continues from the depth of its key. Key order stays, and the comma, colon and braces
  // inside the string must not be taken for structure.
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
  // The parsed object holds its keys in sorted order, so A, a, b is expected, while array elements
  // stay where they were.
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
