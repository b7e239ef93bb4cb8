// The model's topic tags: the topic a turn ends with is taken for the
// conversation, a flagged shift while the old context fills much of the
// window brings a hint to start afresh, and the tags never reach the screen,
// also not from the journal that stands in for a missing history file.

#include "tests/tui/session_fixture.h"

namespace mivra::tui {
namespace {

TEST_F(SessionLoop, AFlaggedShiftOverTheThresholdSuggestsANewConversation) {
  // The window is the default 65536 tokens: the hint needs 28428.
  struct Case {
    const char* name;
    const char* first;  // the topic of the turn before, "" for none
    const char* tag;
    int64_t promptTokens;
    const char* hint;  // "" when none is shown
  } cases[] = {
      {"shift over the threshold", "<topic shift=\"no\">Login bug</topic>", "<topic shift=\"yes\">Dinner</topic>",
       30000, "45%"},
      {"shift exactly at the threshold", "<topic>Login bug</topic>", "<topic shift=yes>Dinner</topic>", 28428, "43%"},
      {"shift below the threshold", "<topic>Login bug</topic>", "<topic shift=\"yes\">Dinner</topic>", 28427, ""},
      {"no shift", "<topic>Login bug</topic>", "<topic shift=\"no\">Dinner</topic>", 30000, ""},
      {"first topic of the conversation", "", "<topic shift=\"yes\">Dinner</topic>", 30000, ""},
      {"shift to the same topic", "<topic>Dinner</topic>", "<topic shift=\"yes\">Dinner</topic>", 30000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_->chatContent->Reset();
    m_->topic.clear();
    if (*c.first) {
      type("earlier");
      feed(agent::TokenMsg{std::string("earlier answer\n") + c.first});
      feed(agent::StreamDoneMsg{});
    }
    type("question");
    feed(agent::UsageMsg{agent::UsageInfo{.PromptTokens = c.promptTokens}});
    feed(agent::TokenMsg{"answer\n"});
    feed(agent::TokenMsg{c.tag});
    feed(agent::StreamDoneMsg{});
    EXPECT_EQ(m_->topic, "Dinner");
    const std::string shown = transcript();
    if (*c.hint) {
      EXPECT_EQ(m_->chatContent->LastKind(), "system") << shown;
      EXPECT_NE(shown.find("会话主题已切换"), std::string::npos) << shown;
      EXPECT_NE(shown.find(std::string("占着 ") + c.hint + " 的窗口"), std::string::npos) << shown;
    } else {
      EXPECT_EQ(shown.find("会话主题已切换"), std::string::npos) << shown;
    }
  }
}

TEST_F(SessionLoop, TheJournalStandingInForTheHistoryShowsRepliesWithoutTheirTags) {
  type("what is up");
  feed(agent::TokenMsg{"all fine\n<topic shift=\"no\">Small talk</topic>"});
  feed(agent::StreamDoneMsg{});  // journalled; no history file was ever written
  m_.reset();

  model again = restarted();
  const std::string shown = again.chatContent->String();
  EXPECT_NE(shown.find("all fine"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("<topic"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Small talk"), std::string::npos) << shown;
  bool raw = false;
  for (const auto& m : again.history) raw = raw || m.Content.find("<topic") != std::string::npos;
  EXPECT_TRUE(raw) << "the history sent to the model keeps the reply as it was";
}

}  // namespace
}  // namespace mivra::tui
