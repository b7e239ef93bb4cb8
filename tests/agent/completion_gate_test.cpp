#include "agent/completion_gate.h"

#include <gtest/gtest.h>

namespace mivra::agent {
namespace {

PlanItem item(const char* status) {
  PlanItem p;
  p.Status = status;
  return p;
}

TEST(CompletionGateTest, CutOffFirstThenOpenTodosAtMostThreeTimes) {
  const std::vector<PlanItem> todos = {item(kStatusPending), item(kStatusDone), item(kStatusRunning)};
  int count = 0;
  EXPECT_EQ(completionGate(AnswerEnd::kCutOff, todos, &count).rfind("(你上一条回复似乎被长度上限截断", 0), 0u);
  const std::string open = completionGate(AnswerEnd::kFinished, todos, &count);
  EXPECT_NE(open.find("待办还有 2 项未完成"), std::string::npos) << open;
  EXPECT_NE(completionGate(AnswerEnd::kFinished, todos, &count), "");
  EXPECT_EQ(count, 3);
  EXPECT_EQ(completionGate(AnswerEnd::kCutOff, todos, &count), "");  // reminders spent: the turn may end
  EXPECT_EQ(count, 3);
}

TEST(CompletionGateTest, NothingOpenMeansNoReminder) {
  int count = 0;
  // Failed and blocked items count as closed, just like done ones.
  EXPECT_EQ(
      completionGate(AnswerEnd::kFinished, {item(kStatusDone), item(kStatusFailed), item(kStatusBlocked)}, &count), "");
  EXPECT_EQ(completionGate(AnswerEnd::kFinished, {}, &count), "");
  EXPECT_EQ(count, 0);
}

TEST(CompletionGateTest, FailedBatchesErrorNamesTheCount) {
  EXPECT_EQ(failedBatchesError(kMaxFailedBatches),
            "连续 15 轮工具调用均未成功,疑似卡死或反复失败,已暂停。可输入「继续」让它接着尝试,或换个说法。");
}

}  // namespace
}  // namespace mivra::agent
