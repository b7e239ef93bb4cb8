// Where the session puts what it shows: each of the model's messages in a
// segment of its own, and the input's hint in the language of the moment.

#include "tests/tui/session_fixture.h"
#include "tui/texts.h"

namespace mivra::tui {
namespace {

std::vector<std::string> kindsOf(const chatLog& log) {
  std::vector<std::string> out;
  for (const auto& s : log.Segments()) out.push_back(s.kind);
  return out;
}

TEST_F(SessionLoop, AReplyAfterAToolResultIsASegmentOfItsOwn) {
  struct Case {
    const char* name;
    const char* tool;
    const char* duringTool;  // what the tool itself streams, "" for nothing
  } cases[] = {
      {"a call that shows no line", "Todo", ""},
      {"a workflow that streams its progress", "Workflow", "\n\n**✓ workflow demo 完成**\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_->chatContent->Reset();
    type("go");
    feed(agent::TokenMsg{"(no more script)"});
    feed(agent::ToolCallStartMsg{c.tool, "{}", nullptr});
    if (*c.duringTool) feed(agent::TokenMsg{c.duringTool});
    feed(agent::ToolCallResultMsg{c.tool, "ok", true});
    feed(agent::TokenMsg{"summary written"});
    feed(agent::StreamDoneMsg{});
    const auto& segs = m_->chatContent->Segments();
    ASSERT_GE(segs.size(), 2u) << transcript();
    EXPECT_EQ(segs.back().kind, "assistant");
    EXPECT_EQ(segs.back().raw, "summary written");
    EXPECT_EQ(segs[segs.size() - 2].raw.find("summary written"), std::string::npos) << transcript();
  }
  // Pieces of one message still share their segment.
  m_->chatContent->Reset();
  type("again");
  feed(agent::TokenMsg{"one "});
  feed(agent::TokenMsg{"message"});
  EXPECT_EQ(kindsOf(*m_->chatContent), (std::vector<std::string>{"user", "assistant"}));
}

TEST_F(SessionLoop, TheInputHintFollowsTheLanguage) {
  type("/lang");
  key("down");
  key("enter");
  EXPECT_EQ(m_->input.placeholder, T("misc.input_placeholder"));
  EXPECT_NE(m_->input.placeholder.find("Enter send"), std::string::npos) << m_->input.placeholder;
  type("/lang");
  key("up");
  key("enter");
  EXPECT_NE(m_->input.placeholder.find("Enter 发送"), std::string::npos) << m_->input.placeholder;
}

}  // namespace
}  // namespace mivra::tui
