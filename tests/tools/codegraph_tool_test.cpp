// Reading the CodeGraph call's arguments.

#include <gtest/gtest.h>

#include "tools/codegraph_tool.h"

namespace mivra::tools {
namespace {

// Only op is lower-cased; the name keeps its case.
TEST(CodeGraphArgs, OpIsCaseInsensitiveAndTextsAreTrimmed) {
  auto r = ReadCodeGraphArgs({{"op", " DEF\n"}, {"name", "  Server.Start "}, {"path", " a.go "}, {"kind", " type "}});
  EXPECT_EQ(r.op, "def");
  EXPECT_EQ(r.name, "Server.Start");
  EXPECT_EQ(r.path, "a.go");
  EXPECT_EQ(r.kind, "type");
  // A value that is not text reads as empty and is not converted to "3".
  EXPECT_EQ(ReadCodeGraphArgs({{"op", 3}, {"name", 4}}).op, "");
}

TEST(CodeGraphArgs, MaxAndDepthReadLeniently) {
  struct Case {
    nlohmann::json max;
    int64_t want;
  } cases[] = {{nullptr, 60}, {0, 60}, {-4, 60}, {"abc", 60}, {"5", 5}, {2.9, 2}, {200, 200}};
  for (const auto& c : cases) {
    ArgTable args{{"op", "symbols"}};
    // The null row stands for a call without the key, so nothing is stored for it.
    if (!c.max.is_null()) args["max"] = c.max;
    // Zero, negative and unreadable values all fall back to 60, while 200 passes through uncapped.
    EXPECT_EQ(ReadCodeGraphArgs(args).max, c.want) << c.max.dump();
  }
  EXPECT_EQ(ReadCodeGraphArgs({{"op", "impact"}}).depth, 3);
  EXPECT_EQ(ReadCodeGraphArgs({{"op", "impact"}, {"depth", 0}}).depth, 0);  // the query reads 0 as three hops
}

}  // namespace
}  // namespace mivra::tools
