#include "agent/compact.h"

#include <gtest/gtest.h>

namespace mivra::agent {
namespace {

TEST(ContextBudget, WorkedValues) {
  const struct {
    int64_t w, trigger, keep;
    std::optional<int64_t> hint;
    int64_t summary, seconds, reclaimKeep, reclaimMin, write;
  } rows[] = {
      {0, 0, 0, std::nullopt, 256, 600, 13107, 3276, 16384},
      {16000, 6400, 2400, 5120, 480, 600, 3200, 800, 8192},
      {65536, 35536, 9830, 28428, 1966, 780, 13107, 3276, 19660},
      {131072, 91751, 19660, 65536, 3932, 960, 26214, 6553, 39320},
      {262144, 183501, 39321, 131072, 4000, 1320, 52428, 13107, 65536},
      {1048576, 868576, 157286, 524288, 4000, 1800, 209715, 52428, 65536},
      {-5, 0, 0, std::nullopt, 256, 600, 13107, 3276, 16384},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.w);
    EXPECT_EQ(CompactTriggerTokens(r.w), r.trigger);
    if (r.w >= 0) {
      EXPECT_EQ(CompactKeepTokens(r.w), r.keep);
    }
    EXPECT_EQ(TopicHintTokens(r.w), r.hint);
    EXPECT_EQ(summaryOutputLimit(r.w), r.summary);
    EXPECT_EQ(compactionTimeout(r.w).count(), r.seconds);
    EXPECT_EQ(reclaimLimits(r.w).keep, r.reclaimKeep);
    EXPECT_EQ(reclaimLimits(r.w).minimum, r.reclaimMin);
    EXPECT_EQ(reclaimLimits(r.w).floor, 200);
    EXPECT_EQ(WriteContentLimitBytes(r.w), r.write);
  }
}

}  // namespace
}  // namespace mivra::agent
