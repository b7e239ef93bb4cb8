// The panel's actions through the session loop: each applies what the
// terminal's road for the same action applies.

#include "mcp/server_config.h"
#include "tests/tui/session_fixture.h"
#include "tui/commands.h"
#include "tui/composer.h"
#include "tui/lang.h"
#include "tui/texts.h"

namespace mivra::tui {
namespace {


// Returns the language to zh after each test: CurrentLang takes no model, so a switch to "en"
// would carry over to later tests that look for Chinese text.
class WebActions : public SessionLoop {
 protected:
  void TearDown() override { SetLang("zh"); }
};

// Events left from set-up are drained first, so the list compared below holds just one event per
// setter, in call order. The short form "SP" is stored as "superpowers", and the model setter
// reports itself as "routing".
TEST_F(WebActions, SettersApplyTheTerminalsSwitches) {
  drainEvents();
  m_->Update(webSetModeMsg{"review"});
  EXPECT_EQ(m_->mode, agent::AgentMode::Review);
  m_->Update(webSetModelMsg{"flash"});
  EXPECT_EQ(m_->modelPin, "flash");
  EXPECT_EQ(m_->history.back().Content, lockedModelMsg("flash"));
  m_->Update(webSetWorkingModeMsg{"SP"});
  EXPECT_EQ(m_->workingMode, "superpowers");
  EXPECT_EQ(drainEvents(), (std::vector<std::string>{"mode", "routing", "working_mode"}));

  // Codes must match exactly: upper-case "EN" does not select en, and none of the three sends an
  // event, while the plain "en" below takes effect.
  for (const char* lang : {"EN", "zh-CN", ""}) {
    m_->Update(webSetLangMsg{lang});
    EXPECT_EQ(CurrentLang(), "zh");
  }
  EXPECT_TRUE(drainEvents().empty());
  m_->Update(webSetLangMsg{"en"});
  EXPECT_EQ(CurrentLang(), "en");
}

// Runs in two phases: refusals while the turn begun by type("hi") streams, then the same kinds of
// action after its StreamDoneMsg.
TEST_F(WebActions, CompactionAndConversationActions) {
  // A compaction is refused while a turn streams, as from the palette.
  type("hi");
  EXPECT_FALSE(effectsOf(m_->Update(webCompactMsg{})).reads);
  EXPECT_FALSE(m_->compacting);

  auto other = store_->NewConversation();
  ASSERT_TRUE(other.ok());
  // Goes back to the conversation that owns the running turn, so the switch tried below would be
  // visible if it were carried out.
  ASSERT_TRUE(store_->SwitchConversation("default").ok());
  drainEvents();
  m_->Update(webDeleteSessionMsg{other.value()});
  EXPECT_EQ(drainEvents(), (std::vector<std::string>{"notice"}));
  m_->Update(webSwitchSessionMsg{other.value()});
  EXPECT_EQ(store_->CurrentConversation(), "default");  // ignored during a turn
  m_->Update(streamReadMsg{channels_.back(), agent::StreamMsg{agent::StreamDoneMsg{}}});

  m_->Update(webRenameSessionMsg{other.value(), "Renamed"});
  bool found = false;
  for (const auto& c : store_->ListConversations()) found = found || c.Title == "Renamed";
  EXPECT_TRUE(found);

  // A switch must raise compactGen; the test checks that it grows, not by how much.
  const int64_t gen = m_->compactGen;
  m_->Update(webSwitchSessionMsg{other.value()});
  EXPECT_EQ(store_->CurrentConversation(), other.value());
  EXPECT_GT(m_->compactGen, gen);
  // An id shaped like a path out of the store leaves the current conversation as it was.
  m_->Update(webSwitchSessionMsg{"../escape"});
  EXPECT_EQ(store_->CurrentConversation(), other.value());

  // "default" is refused with a notice even when it is not current; deleting the current
  // conversation falls back to it.
  drainEvents();
  m_->Update(webDeleteSessionMsg{"default"});
  EXPECT_EQ(drainEvents(), (std::vector<std::string>{"notice"}));
  m_->Update(webDeleteSessionMsg{other.value()});
  EXPECT_EQ(store_->CurrentConversation(), "default");
}

// A page can post thousands of inputs during a turn: the queue stops at its
// cap with a notice, and each mirror of it sends previews, not whole texts.
TEST_F(WebActions, InputsWaitingForTheTurnAreCappedAndMirroredInBrief) {
  type("start a turn");
  ASSERT_TRUE(m_->streaming);
  drainEvents();
  const std::string big(5000, 'x');
  // The number in front tells the texts apart: the last one kept is kQueuedInputMax - 1, so the
  // five newest are refused and the oldest stay.
  for (size_t i = 0; i < kQueuedInputMax + 5; ++i) m_->Update(webInputMsg{std::to_string(i) + big});
  ASSERT_EQ(m_->queuedInput.size(), kQueuedInputMax);
  EXPECT_EQ(m_->queuedInput.back(), std::to_string(kQueuedInputMax - 1) + big);
  EXPECT_TRUE(has(transcript(), "排队的消息已满"));
  size_t notices = 0, largest = 0;
  hub_->Flush();
  while (auto ev = sub_->Queue().TryRecv()) {
    if ((*ev)->Kind == "notice") ++notices;
    for (const auto& q : (*ev)->Queued) largest = std::max(largest, q.size());
  }
  EXPECT_EQ(notices, 5u);
  // size() counts bytes, which equal characters for this ASCII text; the 8 leaves room for a short
  // addition to the preview.
  EXPECT_LE(largest, kQueuedPreviewRunes + 8);
  EXPECT_EQ(hub_->SnapshotCopy().Queued.size(), kQueuedInputMax);

  // The terminal's own Enter is refused the same way and keeps its text.
  m_->input.SetValue("one more");
  key("enter");
  EXPECT_EQ(m_->queuedInput.size(), kQueuedInputMax);
  EXPECT_EQ(m_->input.Value(), "one more");
}

TEST_F(WebActions, McpServersAreAddedAndDeletedWithSystemLines) {
  web::McpServerConfig cfg;
  cfg.Name = "files";
  cfg.Command = "true";
  m_->Update(webMcpAddMsg{cfg});
  EXPECT_TRUE(has(transcript(), "已添加 MCP server「files」,正在连接…"));
  ASSERT_TRUE(mcp::LoadConfig().ok());
  EXPECT_EQ(mcp::LoadConfig().value().size(), 1u);

  // A name with a slash is reported as a failure in the transcript.
  cfg.Name = "bad/name";
  m_->Update(webMcpAddMsg{cfg});
  EXPECT_TRUE(has(transcript(), "添加 MCP 失败:"));

  m_->Update(webMcpDeleteMsg{"files"});
  EXPECT_TRUE(has(transcript(), "已删除 MCP server「files」。"));
  EXPECT_TRUE(mcp::LoadConfig().value().empty());
  // Deleting an unknown name gives the same line as a real deletion, so repeating a delete is no
  // error.
  m_->Update(webMcpDeleteMsg{"never-added"});
  EXPECT_TRUE(has(transcript(), "已删除 MCP server「never-added」。"));
}

}  // namespace
}  // namespace mivra::tui
