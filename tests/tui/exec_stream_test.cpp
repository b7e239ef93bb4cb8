/*
 * Checks how drainExecStream turns a turn's messages into plain output. The sender puts messages
 * on a channel, and the drain writes the text pieces to a temporary file, answers requests itself
 * and returns the last error. It ends once the channel is closed.
 */
#include "tui/exec_stream.h"

#include <cstdio>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace mivra::tui {
namespace {

// The rewind is needed because the position stands at the end after writing, and stdio requires a
// reposition between writing and reading.
std::string readAll(std::FILE* f) {
  std::rewind(f);
  std::string out;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

// A worker that waits for its replies, as a turn does: the drain must answer
// at once or the test would hang.
TEST(DrainExecStreamTest, PrintsPiecesRefusesRequestsAndKeepsTheLastError) {
  auto ch = std::make_shared<agent::TurnChan>(agent::kTurnChanSlots);
  // The worker sets these two and the test reads them after the join, so no lock is needed.
  std::optional<bool> approval;
  std::optional<std::string> answer;
  auto send = [&](agent::StreamMsg m) { EXPECT_TRUE(ch->Send(std::move(m)).ok()); };
  std::thread worker([&] {
    send(agent::ModelSwitchMsg{"flash", "m", ""});
    send(agent::ReasoningTokenMsg{"thinking"});
    send(agent::TokenMsg{"Hel"});
    auto review = std::make_shared<agent::ReviewChan>();
    send(agent::ToolCallStartMsg{"Workflow", "{}", review});
    approval = review->Recv();
    send(agent::ToolCallResultMsg{"Workflow", "refused", false});
    auto reply = std::make_shared<agent::AnswerChan>();
    send(agent::AskUserMsg{{}, reply});
    answer = reply->Recv();
    send(agent::TokenMsg{"lo\n[topic]"});
    send(agent::StreamErrMsg{base::Error("first")});
    send(agent::StreamErrMsg{base::Error("second")});
    // Closing ends the drain, which would otherwise wait for more messages.
    ch->Close();
  });
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  const std::optional<base::Error> err = drainExecStream(*ch, out);
  worker.join();
  EXPECT_EQ(readAll(out), "Hel\nlo\n[topic]") << "the text after a tool call starts a line of its own";
  std::fclose(out);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Message(), "second");
  EXPECT_EQ(approval, false);
  EXPECT_EQ(answer, "");
}

TEST(DrainExecStreamTest, CancelledTurnEndsWithoutAnError) {
  agent::TurnChan ch(agent::kTurnChanSlots);
  // Nothing reads yet, so the message must fit in the channel's slots. It is still delivered after
  // Close.
  ASSERT_TRUE(ch.Send(agent::TokenMsg{"partial"}).ok());
  ch.Close();
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  EXPECT_FALSE(drainExecStream(ch, out).has_value());
  EXPECT_EQ(readAll(out), "partial");
  std::fclose(out);
}

}  // namespace
}  // namespace mivra::tui
