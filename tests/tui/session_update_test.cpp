// The session loop's turns, waits, keys and ends, driven message by message.

#include "tests/tui/session_fixture.h"
#include "base/text.h"
#include "tui/probe_schedule.h"
#include "tui/texts.h"

namespace mivra::tui {
namespace {

TEST_F(SessionLoop, EveryHandledTurnMessageArmsExactlyOneRead) {
  auto start = effectsOf(type("  hello  "));
  EXPECT_EQ(start.reads, 1);
  ASSERT_EQ(channels_.size(), 1u);
  EXPECT_EQ(turnHistories_[0].back().Content, "hello");
  EXPECT_EQ(m_->pendingUserText, "hello");
  EXPECT_EQ(drainEvents(), (std::vector<std::string>{"sessions", "user_message"}));

  EXPECT_EQ(effectsOf(feed(agent::ReasoningTokenMsg{"hmm"})).reads, 1);
  EXPECT_EQ(effectsOf(feed(agent::TokenMsg{"Hi "})).reads, 1);
  EXPECT_EQ(effectsOf(feed(agent::TokenMsg{"there"})).reads, 1);
  EXPECT_EQ(effectsOf(feed(agent::ToolCallStartMsg{"Read", R"({"path":"a.txt"})", nullptr})).reads, 1);
  EXPECT_EQ(effectsOf(feed(agent::ToolCallResultMsg{"Read", "boom", false})).reads, 1);
  EXPECT_EQ(m_->status, "tool");
  EXPECT_EQ(m_->turnToolCalls, 1);
  EXPECT_NE(transcript().find("Hi there"), std::string::npos);
  EXPECT_NE(transcript().find("  ✗ Read 失败: boom"), std::string::npos);
  auto kinds = drainEvents();
  EXPECT_EQ(kinds, (std::vector<std::string>{"reasoning_token", "token", "token", "tool_call", "tool_result"}));
}

// Pieces of one kind already waiting on the turn's channel are read as one;
// another kind ends the run and is read next, in order. One source serves
// every read of the turn; it ends with the channel, or when let go.
TEST(TurnReads, OneSourceReadsTheTurnJoiningWaitingPieces) {
  auto ch = std::make_shared<agent::TurnChan>(16);
  for (agent::StreamMsg m : {agent::StreamMsg(agent::TokenMsg{"a"}), agent::StreamMsg(agent::TokenMsg{"b"}),
                             agent::StreamMsg(agent::ReasoningTokenMsg{"r"}), agent::StreamMsg(agent::ReasoningTokenMsg{"s"}),
                             agent::StreamMsg(agent::TokenMsg{"c"}), agent::StreamMsg(agent::StreamDoneMsg{})}) {
    ASSERT_TRUE(ch->Send(std::move(m)).ok());
  }
  ch->Close();
  std::vector<std::optional<agent::StreamMsg>> got;
  const term::Post collect = [&](term::Msg m) {
    got.push_back(std::any_cast<streamReadMsg>(m).msg);
    return true;
  };
  {
    TurnReader reader(ch);
    const term::Cmd source = reader.Request();
    ASSERT_EQ(source.kind(), term::Cmd::Kind::kServe);
    for (int i = 0; i < 5; ++i) {
      const term::Cmd more = reader.Request();
      ASSERT_EQ(more.kind(), term::Cmd::Kind::kCall);
      more.call_fn()();
    }
    source.serve_fn()(collect);  // returns once the channel is drained
  }
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(std::get<agent::TokenMsg>(*got[0]).Text, "ab");
  EXPECT_EQ(std::get<agent::ReasoningTokenMsg>(*got[1]).Text, "rs");
  EXPECT_EQ(std::get<agent::TokenMsg>(*got[2]).Text, "c");
  EXPECT_TRUE(std::holds_alternative<agent::StreamDoneMsg>(*got[3]));
  EXPECT_FALSE(got[4].has_value());

  // Let go before it ran: nothing is read from a channel that stays open.
  auto open = std::make_shared<agent::TurnChan>(4);
  got.clear();
  term::Cmd late;
  {
    TurnReader reader(open);
    late = reader.Request();
  }
  late.serve_fn()(collect);
  EXPECT_TRUE(got.empty());
}

// However many pieces arrive between two frames, the transcript is drawn
// once, in the frame; a key sees the transcript as it stands.
TEST_F(SessionLoop, StreamedPiecesAreDrawnByTheFrameNotByEachPiece) {
  type("question");
  const int rows = m_->chatViewport.TotalLineCount();
  for (int i = 0; i < 40; ++i) feed(agent::TokenMsg{"piece " + std::to_string(i) + "\n\n"});
  EXPECT_EQ(m_->chatViewport.TotalLineCount(), rows);
  (void)m_->View();
  EXPECT_GE(m_->chatViewport.TotalLineCount(), rows + 79);
  EXPECT_TRUE(has(m_->chatViewport.View(), "piece 39"));
  feed(agent::TokenMsg{"last piece"});
  key("x");
  EXPECT_TRUE(has(m_->chatViewport.View(), "last piece"));

  // Frame after frame only what follows the answer's kept part is set, and
  // the viewport shows what setting the whole content shows.
  const std::string more = "\n\n# Heading\n\n- a list\n- of items\n\n```go\nfunc f() {}\n```\n\nText *with* `code`.\n";
  for (int round = 0; round < 30; ++round) {
    for (size_t i = 0; i < more.size(); i += 3) feed(agent::TokenMsg{more.substr(i, 3)});
    if (round % 3 == 0) (void)m_->View();
  }
  (void)m_->View();
  term::Viewport whole(m_->chatViewport.Width(), m_->chatViewport.Height());
  whole.SetContent(m_->renderChatBaseContent(m_->chatViewport.Width()));
  whole.GotoBottom();
  EXPECT_EQ(m_->chatViewport.TotalLineCount(), whole.TotalLineCount());
  EXPECT_EQ(m_->chatViewport.View(), whole.View());
}

// The status panel is drawn again only when what it shows changed, and then
// at the next frame: a message, a service's answer read at each frame, the
// theme.
TEST_F(SessionLoop, TheStatusPanelFollowsWhatItShows) {
  std::string graph = "loading";
  services_ = [&graph](SessionServices& svc) { svc.codegraphStatus = [&graph] { return graph; }; };
  Build(nullptr);
  const std::string first = m_->View().content;
  EXPECT_TRUE(has(first, T("codegraph.loading")));
  EXPECT_EQ(m_->View().content, first);
  m_->Update(balanceMsg{"¥9.87", true});
  EXPECT_TRUE(has(m_->View().content, "¥9.87"));
  graph = "ready";
  std::string frame = m_->View().content;
  EXPECT_TRUE(has(frame, T("codegraph.ready")));
  EXPECT_FALSE(has(frame, T("codegraph.loading")));
  m_->Update(term::BackgroundColorMsg{250, 250, 250});
  const std::string light = m_->View().content;
  EXPECT_NE(light, frame);
  m_->Update(term::BackgroundColorMsg{0, 0, 0});
  EXPECT_EQ(m_->View().content, frame);
}

TEST_F(SessionLoop, MessagesOfAnAbandonedTurnAreMirroredButChangeNothing) {
  type("first");
  auto old = channels_.back();
  feed(agent::TokenMsg{"partial"});
  key("esc");
  key("esc");  // same instant: the second press interrupts
  EXPECT_FALSE(m_->streaming);
  EXPECT_EQ(m_->streamCh, nullptr);
  EXPECT_NE(transcript().find(T("misc.interrupted")), std::string::npos);
  drainEvents();

  const std::string before = transcript();
  auto late = effectsOf(feed(agent::ToolCallStartMsg{"Bash", R"({"command":"ls"})", nullptr}, old));
  EXPECT_EQ(late.reads, 0);
  EXPECT_EQ(transcript(), before);
  EXPECT_EQ(drainEvents(), (std::vector<std::string>{"tool_call"}));

  // A new turn: a late read of the old channel must not pass for its messages.
  type("second");
  ASSERT_EQ(channels_.size(), 2u);
  EXPECT_EQ(effectsOf(feed(agent::StreamDoneMsg{}, old)).reads, 0);
  EXPECT_TRUE(m_->streaming);
  EXPECT_EQ(effectsOf(closed(old)).reads, 0);
  EXPECT_TRUE(m_->streaming);
}

TEST_F(SessionLoop, AChannelClosedWithoutAnEndEndsTheTurnAsAnError) {
  type("hi");
  type("queued one");
  EXPECT_EQ(m_->queuedInput, (std::vector<std::string>{"queued one"}));
  auto e = effectsOf(closed(channels_.back()));
  EXPECT_EQ(m_->status, "thinking");  // the queued input started the next turn
  EXPECT_NE(transcript().find("[Error: "), std::string::npos);
  EXPECT_EQ(channels_.size(), 2u);
  EXPECT_EQ(e.reads, 1);
}

TEST_F(SessionLoop, NormalEndJournalsTakesTheTopicProbesAndPopsTheQueue) {
  type("question");
  feed(agent::TokenMsg{"answer "});
  feed(agent::TokenMsg{"text\n<topic>Greeting</topic>"});
  type("  next one  ");
  EXPECT_EQ(m_->queuedInput, (std::vector<std::string>{"next one"}));
  auto e = effectsOf(feed(agent::StreamDoneMsg{}));
  EXPECT_EQ(balanceProbes_, 1);
  EXPECT_EQ(m_->balanceGen, 1);
  EXPECT_EQ(channels_.size(), 2u);  // the queued input became the next turn
  EXPECT_EQ(e.reads, 1);
  EXPECT_EQ(m_->topic, "Greeting");
  EXPECT_EQ(transcript().find("<topic>"), std::string::npos);
  auto turns = store_->LoadRecentTurns(5);
  ASSERT_EQ(turns.size(), 3u);  // the start's mode note, then this turn
  EXPECT_EQ(turns[1].Content, "question");
  EXPECT_EQ(turns[2].Content, "answer text\n<topic>Greeting</topic>");
}

TEST_F(SessionLoop, ErrorEndWritesNoJournalButPopsTheQueue) {
  type("question");
  type("later");
  const size_t before = store_->LoadRecentTurns(10).size();
  feed(agent::StreamErrMsg{base::Error("endpoint said no")});
  EXPECT_NE(transcript().find("[Error: endpoint said no]"), std::string::npos);
  EXPECT_EQ(store_->LoadRecentTurns(10).size(), before);
  EXPECT_EQ(balanceProbes_, 0);
  EXPECT_EQ(channels_.size(), 2u);
  EXPECT_TRUE(m_->queuedInput.empty());
}

TEST_F(SessionLoop, ApprovalWaitsForTheAnswerThenResumesReading) {
  type("do it");
  drainEvents();
  auto review = std::make_shared<agent::ReviewChan>();
  auto e = effectsOf(feed(agent::ToolCallStartMsg{"Bash", R"({"command":"make"})", review}));
  EXPECT_EQ(e.reads, 0);
  EXPECT_TRUE(m_->reviewPending);
  EXPECT_TRUE(m_->reviewYesNo);
  EXPECT_EQ(drainEvents(), (std::vector<std::string>{"tool_call", "review_request"}));
  key("x");  // swallowed
  key("down");
  EXPECT_FALSE(m_->reviewYesNo);
  auto answered = effectsOf(key("enter"));
  EXPECT_EQ(review->TryRecv(), std::optional<bool>(false));
  EXPECT_FALSE(m_->reviewPending);
  ASSERT_TRUE(sentA<reviewResultMsg>(answered));
  EXPECT_EQ(effectsOf(m_->Update(reviewResultMsg{})).reads, 1);
  EXPECT_EQ(drainEvents(), (std::vector<std::string>{"review_resolved"}));

  // The panel answers the same way; a second answer finds nothing pending.
  auto review2 = std::make_shared<agent::ReviewChan>();
  feed(agent::ToolCallStartMsg{"Bash", "{}", review2});
  m_->Update(webReviewMsg{true});
  EXPECT_EQ(review2->TryRecv(), std::optional<bool>(true));
  EXPECT_EQ(effectsOf(m_->Update(webReviewMsg{true})).sent.size(), 0u);
}

TEST_F(SessionLoop, QuestionWaitsAndTheInterruptAnswersItEmpty) {
  type("ask me");
  auto answer = std::make_shared<agent::AnswerChan>();
  agent::AskQuestion q{"Colour?", false, {{"red", "red"}, {"blue", "blue"}}};
  EXPECT_EQ(effectsOf(feed(agent::AskUserMsg{{q}, answer})).reads, 0);
  EXPECT_TRUE(m_->askPending);
  m_->Update(webAskAnswerMsg{R"({"answers":["blue"]})"});
  EXPECT_EQ(answer->TryRecv(), std::optional<std::string>(R"({"answers":["blue"]})"));
  EXPECT_FALSE(m_->askPending);

  // The card takes ctrl+c: the question is skipped, the turn goes on.
  auto answer2 = std::make_shared<agent::AnswerChan>();
  feed(agent::AskUserMsg{{q}, answer2});
  EXPECT_TRUE(sentA<reviewResultMsg>(effectsOf(key("ctrl+c"))));
  EXPECT_EQ(answer2->TryRecv(), std::optional<std::string>(""));
  EXPECT_TRUE(m_->streaming);

  // An interrupt answers a waiting question with the empty text.
  auto answer3 = std::make_shared<agent::AnswerChan>();
  feed(agent::AskUserMsg{{q}, answer3});
  m_->Update(webInterruptMsg{});
  EXPECT_EQ(answer3->TryRecv(), std::optional<std::string>(""));
  EXPECT_FALSE(m_->askPending);
  EXPECT_FALSE(m_->streaming);
}

TEST_F(SessionLoop, CtrlCStopsATurnAndDropsTheQueue) {
  type("go");
  auto review = std::make_shared<agent::ReviewChan>();
  feed(agent::ToolCallStartMsg{"Write", "{}", review});
  key("ctrl+c");  // the approval box takes it: a rejection, the turn goes on
  EXPECT_EQ(review->TryRecv(), std::optional<bool>(false));
  EXPECT_TRUE(m_->streaming);
  m_->Update(reviewResultMsg{});
  type("a");
  type("b");
  drainEvents();
  key("ctrl+c");
  EXPECT_FALSE(m_->streaming);
  EXPECT_EQ(m_->streamCh, nullptr);
  EXPECT_TRUE(m_->queuedInput.empty());
  EXPECT_EQ(drainEvents(), (std::vector<std::string>{"queued", "interrupted"}));
  EXPECT_NE(transcript().find(T("misc.ctrlc_again_to_quit")), std::string::npos);
}

// The keys and the panel abandon a turn through one path: the panel hears the
// emptied queue and the interruption whichever way was taken.
TEST_F(SessionLoop, EveryWayOfInterruptingLeavesTheSameState) {
  const std::vector<std::pair<const char*, std::function<void()>>> ways{
      {"ctrl+c", [&] { key("ctrl+c"); }},
      {"esc esc",
       [&] {
         key("esc");
         key("esc");
       }},
      {"panel", [&] { m_->Update(webInterruptMsg{}); }},
  };
  size_t marks = 0;
  for (const auto& [name, interrupt] : ways) {
    type("go");
    type("queued one");
    drainEvents();
    interrupt();
    EXPECT_FALSE(m_->streaming) << name;
    EXPECT_EQ(m_->status, "idle") << name;
    EXPECT_TRUE(m_->queuedInput.empty()) << name;
    const std::string mark(base::TrimSpace(T("misc.interrupted")));
    size_t found = 0;
    for (size_t at = transcript().find(mark); at != std::string::npos; at = transcript().find(mark, at + 1)) ++found;
    EXPECT_EQ(found, ++marks) << name;
    EXPECT_EQ(drainEvents(), (std::vector<std::string>{"queued", "interrupted"})) << name;
    m_->input.Reset();
    m_->lastCtrlCAt = m_->lastEscAt = {};
    now_ += 10s;
  }
}

TEST_F(SessionLoop, DoublePressWindowsAreOneSecondInclusive) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds gap;
    bool interrupts;
  };
  for (const Case& c : {Case{"exactly 1 s", 1s, true}, Case{"1.001 s", 1001ms, false}}) {
    type("turn");
    key("esc");
    now_ += c.gap;
    key("esc");
    EXPECT_EQ(!m_->streaming, c.interrupts) << c.name;
    if (m_->streaming) m_->interruptStream();
    m_->lastEscAt = {};
    now_ += 10s;
  }

  // Ctrl+C on typed text clears it and resets the window.
  m_->input.SetValue("draft");
  EXPECT_FALSE(effectsOf(key("ctrl+c")).quit);
  EXPECT_EQ(m_->input.Value(), "");
  EXPECT_FALSE(effectsOf(key("ctrl+c")).quit);  // a first press: the hint
  now_ += 1s;
  EXPECT_TRUE(effectsOf(key("ctrl+c")).quit);
}

TEST_F(SessionLoop, EscTwiceGivesTheInterruptedRequestBack) {
  type("please redo");
  key("esc");
  key("esc");
  EXPECT_EQ(m_->input.Value(), "please redo");
}

TEST_F(SessionLoop, WebInputWhileBusyIsQueuedAsReceived) {
  type("busy");
  m_->Update(webInputMsg{"  raw text "});
  EXPECT_EQ(m_->queuedInput, (std::vector<std::string>{"  raw text "}));
  key("esc");
  key("esc");
  EXPECT_TRUE(m_->queuedInput.empty());
}

TEST_F(SessionLoop, AResizeKeepsAViewAtTheEndAtTheEnd) {
  for (int i = 0; i < 60; ++i) m_->appendChat("System", "line " + std::to_string(i) + " with a few words in it");
  ASSERT_TRUE(m_->chatViewport.AtBottom());
  m_->Update(term::WindowSizeMsg{70, 20});
  EXPECT_TRUE(m_->chatViewport.AtBottom());
  m_->chatViewport.GotoTop();
  m_->Update(term::WindowSizeMsg{90, 30});
  EXPECT_TRUE(m_->chatViewport.AtTop());
}

TEST_F(SessionLoop, RestartRestoresTheConversationFromTheHistoryFile) {
  type("remember me");
  auto snap = agent::Snapshot({agent::ChatMessage{"system", "sys"}, agent::ChatMessage{"user", "remember me"},
                               agent::ChatMessage{"assistant", "ok"}});
  feed(agent::HistoryUpdateMsg{snap});
  feed(agent::StreamDoneMsg{});
  m_.reset();  // flushes the history file

  model again = restarted();
  ASSERT_EQ(again.history.size(), 2u);
  EXPECT_EQ(again.history[0].Content, "remember me");
  EXPECT_NE(again.chatContent->String().find("remember me"), std::string::npos);
}

}  // namespace
}  // namespace mivra::tui
