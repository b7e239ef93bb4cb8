/*
 * Checks that a stream listener hands out what was queued before the channel closed and then
 * reports nothing, and that a history snapshot keeps its contents while the source list is edited.
 */
#include "agent/turn_stream.h"

#include <gtest/gtest.h>

namespace mivra::agent {
namespace {

TEST(ListenToStreamTest, YieldsInOrderThenNothingOnceClosedAndEmpty) {
  auto ch = std::make_shared<TurnChan>(kTurnChanSlots);
  ASSERT_TRUE(ch->Send(TokenMsg{"a"}).ok());
  ASSERT_TRUE(ch->Send(StreamDoneMsg{}).ok());
  ch->Close();
  const StreamListener listen = ListenToStream(ch);
  auto first = listen();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(std::get<TokenMsg>(*first).Text, "a");
  auto second = listen();
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(std::holds_alternative<StreamDoneMsg>(*second));
  // Asked twice because the end has to last: a caller that polls again after the first empty
  // result must get the same answer.
  EXPECT_FALSE(listen().has_value());
  EXPECT_FALSE(listen().has_value());
}

TEST(SnapshotTest, LaterChangesToTheWorkersListDoNotReachASentSnapshot) {
  std::vector<ChatMessage> history(2);
  history[1].Role = "tool";
  history[1].Content = "full old result";
  const HistorySnapshot sent = Snapshot(history);
  history[1].Content = "[placeholder]";
  history.emplace_back();
  ASSERT_EQ(sent->size(), 2u);
  EXPECT_EQ((*sent)[1].Content, "full old result");
}

}  // namespace
}  // namespace mivra::agent
