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

}  // namespace
}  // namespace mivra::base
