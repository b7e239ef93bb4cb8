// The conversations dialog, conversation loading and the display toggles.

#include "term/ansi.h"
#include "tests/tui/session_fixture.h"
#include "tui/dialogs/conversations.h"
#include "tui/meta.h"
#include "tui/session_text.h"
#include "tui/texts.h"

namespace mivra::tui {
namespace {

class Conversations : public SessionLoop {
 protected:
  // One finished exchange in the current conversation, saved as a turn end saves it.
  void exchange(const std::string& user, const std::string& reply) {
    type(user);
    // Copied after the turn has started, so it already holds the user message and only the reply
    // has to be added.
    auto full = m_->history;
    agent::ChatMessage a;
    a.Role = "assistant";
    a.Content = reply;
    full.push_back(a);
    agent::HistoryUpdateMsg h;
    h.History = std::make_shared<const std::vector<agent::ChatMessage>>(std::move(full));
    // The history update has to come before the end of the stream, because the turn end saves what
    // the session holds by then. The token only supplies the reply's text for display.
    feed(h);
    feed(agent::TokenMsg{reply});
    feed(agent::StreamDoneMsg{});
  }
  // The user messages of the loaded history.
  std::vector<std::string> userTexts() const {
    std::vector<std::string> out;
    for (const auto& msg : m_->history) {
      if (msg.Role == "user") out.push_back(msg.Content);
    }
    return out;
  }
  // Index of the active conversation in the opened list, or -1 if none is marked. Tests look it up
  // so that they need not rely on the order of the list.
  int64_t activeIndex() const {
    for (size_t i = 0; i < m_->sessionConvs.size(); ++i) {
      if (m_->sessionConvs[i].Active) return static_cast<int64_t>(i);
    }
    return -1;
  }
};

TEST_F(Conversations, SwitchLoadsTheOtherConversationAndKeepsTheQueue) {
  exchange("first topic", "answer one");
  type("/new");
  EXPECT_TRUE(m_->history.empty());
  EXPECT_NE(transcript().find(T("session.new")), std::string::npos);
  exchange("second topic", "answer two");

  const int64_t gen = m_->compactGen;
  // Put in the queue directly, because text typed into an idle session would start a turn at once.
  m_->queuedInput.push_back("waiting");
  type("/sessions");
  ASSERT_TRUE(m_->showSessionList);
  ASSERT_EQ(m_->sessionConvs.size(), 2u);
  EXPECT_EQ(m_->sessionListIdx, activeIndex());
  // Discards earlier events so that the kinds read below come from the switch alone.
  drainEvents();
  // Picks the other row, which works only because the list has exactly two.
  m_->sessionListIdx = 1 - activeIndex();
  key("enter");

  EXPECT_FALSE(m_->showSessionList);
  EXPECT_TRUE(m_->input.Focused());
  EXPECT_EQ(userTexts(), std::vector<std::string>{"first topic"});
  EXPECT_GT(m_->compactGen, gen);  // late compactions of the old conversation are dropped
  EXPECT_EQ(m_->queuedInput, std::vector<std::string>{"waiting"});
  EXPECT_EQ(transcript().find("second topic"), std::string::npos);
  EXPECT_NE(transcript().find(fillText(T("session.switched"), {"first topic"})), std::string::npos);
  const auto kinds = drainEvents();
  // Needed before front() and back(), which are undefined on an empty vector.
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.front(), "session_loaded");
  EXPECT_EQ(kinds.back(), "sessions");
}

TEST_F(Conversations, ListCursorStopsAtTheEndsAndEnterOnCurrentDoesNothing) {
  exchange("a", "b");
  type("/new");
  type("/sessions");
  // Counted with the list already open, so a segment added by the keys below would show up in the
  // comparison.
  const size_t before = m_->chatContent->Segments().size();
  // Five presses are more than the two rows, so the cursor has to stop at 0 here and at 1 further
  // down, without wrapping.
  for (int i = 0; i < 5; ++i) key("up");
  EXPECT_EQ(m_->sessionListIdx, 0);
  for (int i = 0; i < 5; ++i) key("j");
  EXPECT_EQ(m_->sessionListIdx, 1);
  m_->sessionListIdx = activeIndex();
  key("enter");
  EXPECT_FALSE(m_->showSessionList);
  EXPECT_EQ(m_->chatContent->Segments().size(), before);
}

TEST_F(Conversations, DeletingTheActiveConversationFallsBackToDefault) {
  exchange("kept in default", "ok");
  type("/new");
  exchange("doomed", "ok");
  // Opens the same list in delete mode, where Enter removes the chosen row. Removing the active
  // conversation must also load the default one's history.
  type("/session-delete");
  ASSERT_TRUE(m_->sessionListDelete);
  m_->sessionListIdx = activeIndex();
  key("enter");
  EXPECT_TRUE(store_->OnDefaultConversation());
  EXPECT_EQ(userTexts(), std::vector<std::string>{"kept in default"});
  EXPECT_NE(transcript().find(fillText(T("session.deleted_named"), {"doomed"})), std::string::npos);

  // The default conversation is now the active one. Deleting it is refused with a notice, and the
  // dialog still closes.
  type("/session-delete");
  m_->sessionListIdx = activeIndex();
  key("enter");
  EXPECT_NE(transcript().find(T("session.delete.cant_default")), std::string::npos);
  EXPECT_FALSE(m_->showSessionList);
}

TEST_F(Conversations, NothingSwitchesWhileATurnStreams) {
  type("/new");
  const size_t convs = store_->ListConversations().size();
  type("hello");
  ASSERT_TRUE(m_->streaming);
  // The handlers are called directly so that their own check for a running turn is tested, not the
  // way input is handled during one.
  m_->commandHandlers["/new"](*m_, "/new");
  m_->commandHandlers["/session-delete"](*m_, "/session-delete");
  EXPECT_FALSE(m_->showSessionList);
  EXPECT_EQ(store_->ListConversations().size(), convs);
  EXPECT_NE(transcript().find(T("session.streaming")), std::string::npos);
}

TEST(StoredHead, SystemAndSummaryMessagesAreDropped) {
  auto msg = [](std::string role, std::string content) {
    agent::ChatMessage m;
    m.Role = std::move(role);
    m.Content = std::move(content);
    return m;
  };
  std::string summary;
  // The system message is dropped, and the text on the lines after the summary heading moves into
  // summary.
  auto rest = dropStoredHead({msg("system", "s"), msg("assistant", "## 会话摘要\nearlier"), msg("user", "u")}, summary);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(summary, "earlier");
  summary = "from file";
  // Here the heading is followed by text on its own line. The message is still dropped, but the
  // summary loaded earlier must not be overwritten.
  rest = dropStoredHead({msg("assistant", "## 会话摘要 inline"), msg("user", "u")}, summary);
  EXPECT_EQ(rest.size(), 1u);
  EXPECT_EQ(summary, "from file");
}

TEST_F(Conversations, ThinkingToggleIsStoredAndMirrored) {
  // Read first, so the test works with either starting value; the second toggle puts it back.
  const bool before = metaGet().ShowThinking;
  type("/thinking");
  EXPECT_EQ(m_->showThinking, !before);
  EXPECT_EQ(metaGet().ShowThinking, !before);
  EXPECT_EQ(drainEvents(), std::vector<std::string>{"show_thinking"});
  type("/thinking");
  EXPECT_EQ(metaGet().ShowThinking, before);
}

TEST_F(Conversations, RowsFitTheirWidthWithALongTitle) {
  type("/new");
  // Wider than both windows, so the row has to be shortened in each.
  ASSERT_TRUE(store_->SetConvTitle(std::string(200, 'x')).ok());
  for (int w : {40, 100}) {
    m_->Update(term::WindowSizeMsg{w, 30});
    openSessionListModal(*m_);
    // Escape sequences are stripped because they could split the text being searched for.
    const std::string block = term::Strip(sessionListModalBlock(*m_));
    const size_t at = block.find("▸ ");
    ASSERT_NE(at, std::string::npos) << w;
    // Searching from the cursor mark on skips any match above that row. The title must be cut
    // short enough to leave room for the label that marks the current conversation.
    EXPECT_NE(block.find("…", at), std::string::npos) << w;
    EXPECT_NE(block.find(T("session.current"), at), std::string::npos) << w;
  }
}

}  // namespace
}  // namespace mivra::tui
