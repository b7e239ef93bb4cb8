/*
 * Checks how a tool call's JSON text becomes an argument table and how the readers take values out
 * of it. ParseArgs is strict about the text as a whole, while the readers never fail: a missing or
 * unsuitable value gives a default.
 */
#include <gtest/gtest.h>

#include "tools/args.h"

namespace mivra::tools {
namespace {

using nlohmann::json;

TEST(ParseArgs, EmptyNullObjectAndErrors) {
  // No text and a bare null both mean no arguments, yet " null " with blanks around it is refused
  // below.
  for (const char* text : {"", "null"}) {
    auto a = ParseArgs(text);
    ASSERT_TRUE(a.ok()) << text;
    EXPECT_TRUE(a->empty());
  }
  for (const char* text : {"[1,2]", "3", "\"x\"", "{", "{\"a\":1}x", " null "}) {
    auto a = ParseArgs(text);
    ASSERT_FALSE(a.ok()) << text;
    EXPECT_FALSE(a.error().Message().starts_with("[json.exception")) << a.error().Message();
  }
  // The JSON library would stop at the NUL and drop the tail unseen.
  const std::string nul("{\"path\":\"a.go\"}\0{\"path\":\"b.go\"}", 31);
  // The explicit length of 31 keeps the NUL in the string: each object is 15 bytes, so the NUL
  // sits at offset 15.
  auto cut = ParseArgs(nul);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().Message(), "invalid character NUL at offset 15");
  auto a = ParseArgs(R"({"n":3,"nested":{"m":[1,2]},"s":"x"})");
  ASSERT_TRUE(a.ok());
  EXPECT_TRUE(argValue(*a, "n").is_number_float());  // numbers are doubles, as the model sends them
  EXPECT_TRUE(argValue(*a, "nested")["m"][0].is_number_float());
  EXPECT_TRUE(argValue(*a, "missing").is_null());
}

TEST(ToInt, LenientReading) {
  struct Case {
    const char* name;
    json v;
    int64_t want;
  } cases[] = {
      {"fraction", 3.9, 3},
      {"negative fraction", -2.7, -2},
      {"held integer", json(int64_t{42}), 42},
      {"text with tail", "12abc", 12},
      {"leading blank", " 7", 7},
      {"signed text", "-15x", -15},
      {"plus sign", "+8", 8},
      {"no digits", "abc", -1},
      {"sign only", "-", -1},
      {"overflowing text", "99999999999999999999", -1},
      {"boolean", true, -1},
      {"null", nullptr, -1},
      {"list", json::array({1}), -1},
      {"object", json::object(), -1},
      {"huge number", 1e300, INT64_MAX},
  };
  // Fractions are cut toward zero, text is read up to its first non-digit, and a number too large
  // is clamped, whereas text too large gives the fallback.
  for (const auto& c : cases) EXPECT_EQ(toInt(c.v, -1), c.want) << c.name;
}

TEST(ArgReaders, TextAndBooleanOnlyFromTheirOwnTypes) {
  auto a = ParseArgs(R"({"s":"x","n":1,"b":true,"bs":"true"})");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(argStr(*a, "s"), "x");
  EXPECT_EQ(argStr(*a, "n"), "");
  EXPECT_EQ(argStr(*a, "missing"), "");
  EXPECT_TRUE(argBool(*a, "b"));
  EXPECT_FALSE(argBool(*a, "bs"));
  EXPECT_EQ(argInt(*a, "n", 9), 1);
  EXPECT_EQ(argInt(*a, "missing", 9), 9);
}

}  // namespace
}  // namespace mivra::tools
