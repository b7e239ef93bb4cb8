// Slash commands through the session loop: which handler a line reaches,
// and what each switch and conversation command leaves behind.

#include <filesystem>
#include <fstream>

#include "tests/support/fake_docker.h"
#include "tests/tui/session_fixture.h"
#include "skill/skill.h"
#include "tools/sandbox.h"
#include "tui/commands.h"
#include "tui/lang.h"
#include "tui/meta.h"
#include "tui/session_text.h"
#include "tui/texts.h"

namespace mivra::tui {
namespace {


class Commands : public SessionLoop {
 protected:
  // The language and the sandbox settings belong to the process, not to the session, and the
  // commands tested here change them. Without this reset a test's result would depend on which one
  // ran before it.
  void TearDown() override {
    SetLang("zh");
    tools::SetSandboxMode(tools::kSandboxNative);
    tools::SetSandboxDockerImage("");
  }
  // A line submitted as the panel submits it: straight to the dispatcher,
  // without the keyboard's palette.
  void submit(const std::string& line) { m_->Update(webInputMsg{line}); }
  agent::ChatMessage msg(std::string role, std::string content) {
    agent::ChatMessage m;
    m.Role = std::move(role);
    m.Content = std::move(content);
    return m;
  }
};

TEST_F(Commands, TheFirstWordOrAUniquePrefixChoosesTheHandler) {
  struct Case {
    const char* line;
    // A line that matches no command goes to the model as an ordinary message and starts a turn.
    bool startsTurn;
    std::string shown;  // text the transcript gains ("" for none checked)
  };
  const Case cases[] = {
      {"  /HELP  ", false, T("help.body")},
      {"/he", false, T("help.body")},
      {"/He", true, ""},
      {"/plan now", false, fillText(T("mode.unknown_cmd"), {"/plan now"})},
      {"/new x", false, fillText(T("mode.unknown_cmd"), {"/new x"})},
      {"/workflows x", false, "workflow"},
      {"/config", false, ""},
      {"hello /help", true, ""},
  };
  // A full command word matches in any case, as "/HELP" shows, but a prefix must be in lower case:
  // "/he" opens the help and "/He" goes to the model. A slash word later in the line is plain
  // text. A command that takes no argument reports the whole line as unknown when given one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const size_t turns = channels_.size();
    // The help text appears for more than one case, so only what is added after this point is
    // searched. Otherwise an earlier case could satisfy a later one.
    const std::string before = transcript();
    submit(c.line);
    EXPECT_EQ(channels_.size() - turns, c.startsTurn ? 1u : 0u);
    if (!c.shown.empty()) {
      EXPECT_TRUE(has(transcript().substr(before.size()), c.shown));
    }
    // The turn is ended by hand, so that the next line meets an idle session and not a streaming
    // one.
    if (c.startsTurn) m_->Update(streamReadMsg{channels_.back(), agent::StreamMsg{agent::StreamDoneMsg{}}});
  }
}

TEST_F(Commands, PrefixAndArgumentFormsOpenTheRightDialogs) {
  type("/mo");
  EXPECT_TRUE(m_->showModelModal);
  EXPECT_EQ(m_->modelModalIdx, 0);
  key("esc");
  m_->modelPin = "pro";
  // "turbo" is not a model word, so the command falls back to the dialog. The dialog opens on the
  // row of the model in force, here the pinned "pro" at index 2.
  type("/model turbo");
  EXPECT_TRUE(m_->showModelModal);
  EXPECT_EQ(m_->modelModalIdx, 2);
  key("esc");
  EXPECT_FALSE(m_->showModelModal);

  m_->workingMode = "openspec";
  type("/working-mode");
  EXPECT_TRUE(m_->showWorkingModeModal);
  EXPECT_EQ(m_->workingModeModalIdx, 1);
  // The open dialog takes the focus from the input box, and accepting a row gives it back.
  EXPECT_FALSE(m_->input.Focused());
  key("down");
  key("down");  // stops at the last row
  key("enter");
  EXPECT_EQ(m_->workingMode, "superpowers");
  EXPECT_TRUE(m_->input.Focused());
}

TEST_F(Commands, ExitQuitsAndChangesNothingElse) {
  const std::string before = transcript();
  EXPECT_TRUE(effectsOf(type("/exit")).quit);
  EXPECT_EQ(transcript(), before);
}

TEST_F(Commands, ModelProAddsTheLockPairEverywhere) {
  // Events left over from the setup are thrown away here, so the list compared at the end holds
  // what this command sent.
  drainEvents();
  const size_t n = m_->history.size();
  type("/MODEL PRO");
  EXPECT_EQ(m_->modelPin, "pro");
  EXPECT_EQ(m_->activeModelID, "pro-model");
  ASSERT_EQ(m_->history.size(), n + 2);
  // The history gets the command in its normal lower-case form, not as typed, followed by the
  // reply about the lock.
  EXPECT_EQ(m_->history[n].Content, "/model pro");
  EXPECT_EQ(m_->history[n + 1].Content, lockedModelMsg("pro"));
  // The pin is written twice, to the conversation's store and to the program-wide settings.
  EXPECT_EQ(store_->LoadModelPin(), "pro");
  EXPECT_EQ(metaGet().ModelPin, "pro");
  EXPECT_TRUE(has(transcript(), fillText(T("model.pin.global"), {"pro"})));
  const auto turns = store_->LoadRecentTurns(10);
  // Without two turns, size() - 2 would wrap round to a huge unsigned index, so the test must stop
  // here.
  ASSERT_GE(turns.size(), 2u);
  EXPECT_EQ(turns[turns.size() - 2].Content, "/model pro");
  EXPECT_EQ(drainEvents(), (std::vector<std::string>{"routing"}));

  // Unlocking adds one reply and no user message.
  type("/model auto");
  ASSERT_EQ(m_->history.size(), n + 3);
  EXPECT_EQ(m_->history.back().Role, "assistant");
  EXPECT_EQ(m_->history.back().Content, T("model.unlocked"));
  EXPECT_EQ(m_->activeModelRole, "flash");
}

TEST_F(Commands, ModeSwitchReachesHistoryTranscriptJournalAndPanel) {
  drainEvents();
  type("/plan");
  EXPECT_EQ(m_->mode, agent::AgentMode::Plan);
  const std::string note = modeNotification("plan", m_->activeModelRole);
  EXPECT_EQ(m_->history.back().Content, note);
  EXPECT_EQ(store_->LoadRecentTurns(5).back().Content, note);
  EXPECT_EQ(drainEvents(), (std::vector<std::string>{"mode"}));

  const size_t n = m_->history.size();
  // applyMode takes its word exactly. "auto " with a trailing blank does not leave plan mode, and
  // neither call adds a note to the history.
  applyMode(*m_, "Plan");
  applyMode(*m_, "auto ");
  EXPECT_EQ(m_->history.size(), n);
  EXPECT_EQ(m_->mode, agent::AgentMode::Plan);
}

TEST_F(Commands, WorkingModeWordsAreNormalisedOrReported) {
  // "SP" is accepted as a short form of superpowers. Case and outer blanks do not matter, and an
  // unknown word is reported while the current mode stays.
  type("/working-mode SP");
  EXPECT_EQ(m_->workingMode, "superpowers");
  EXPECT_EQ(store_->LoadWorkingMode(), "superpowers");
  type("/working-mode  OpenSpec ");
  EXPECT_EQ(m_->workingMode, "openspec");
  type("/working-mode foo");
  EXPECT_EQ(m_->workingMode, "openspec");
  EXPECT_TRUE(has(transcript(), fillText(T("workingmode.unknown"), {"foo"})));
}

TEST_F(Commands, LangDialogSwitchesAndWritesThePreference) {
  type("/lang");
  ASSERT_TRUE(m_->showLangModal);
  // The dialog opens on the language in use, so one step down is English.
  EXPECT_EQ(m_->langModalIdx, 0);
  key("x");  // consumed by the dialog
  EXPECT_EQ(m_->input.Value(), "");
  key("down");
  drainEvents();
  key("enter");
  EXPECT_FALSE(m_->showLangModal);
  EXPECT_EQ(CurrentLang(), "en");
  EXPECT_EQ(metaGet().Lang, "en");
  // The confirmation is already in the new language, so the switch must come before the text is
  // looked up.
  EXPECT_TRUE(has(transcript(), "Language switched: English"));
  EXPECT_EQ(drainEvents(), (std::vector<std::string>{"lang"}));
}

TEST_F(Commands, LangWithALanguageSwitchesAtOnce) {
  type("/lang en");
  EXPECT_FALSE(m_->showLangModal);
  EXPECT_EQ(CurrentLang(), "en");
  EXPECT_EQ(metaGet().Lang, "en");
  type("/LANG zh");
  EXPECT_EQ(CurrentLang(), "zh");
  type("/lang fr");  // not a language of the program: the dialog
  EXPECT_TRUE(m_->showLangModal);
  EXPECT_EQ(CurrentLang(), "zh");
}

TEST_F(Commands, SandboxSwitchesWithDocker) {
  testing::FakeDocker docker;
  type("/sandbox Jail");
  EXPECT_TRUE(has(transcript(), fillText(T("sandbox.unknown"), {"Jail"})));

  // Image present: at once.
  type("/sandbox Docker node:20");
  EXPECT_EQ(tools::CurrentSandboxMode(), "docker");
  EXPECT_EQ(metaGet().Sandbox, "docker");
  EXPECT_EQ(metaGet().SandboxDockerImage, "node:20");

  type("/sandbox off");
  EXPECT_EQ(tools::CurrentSandboxMode(), "off");
  EXPECT_EQ(metaGet().Sandbox, "off");

  // Image missing: one pull; a second request meanwhile does nothing; Esc cancels.
  docker.Set("image.rc", "1");
  // The slow pull keeps the command busy long enough for the second request and the Esc below to
  // arrive while it runs.
  docker.Set("pull.sleep", "5");
  const term::Cmd pull = type("/sandbox docker alpine:3");
  EXPECT_TRUE(m_->dockerPulling);
  EXPECT_EQ(effectsOf(pull).reads, 1);
  // A pull is already under way, so this request schedules no further read.
  EXPECT_EQ(effectsOf(type("/sandbox docker")).reads, 0);
  EXPECT_TRUE(has(m_->renderChatBaseContent(80), dockerPullText("alpine:3", 0)));
  // The pull starts on a thread of its own: wait until it has reached docker.
  for (int i = 0; i < 600 && docker.CallsOf("pull").empty(); ++i) std::this_thread::sleep_for(50ms);
  key("esc");
  EXPECT_FALSE(m_->dockerPulling);
  EXPECT_TRUE(has(transcript(), T("sandbox.pull_canceled")));
  m_->Update(dockerPullDoneMsg{});  // the cancelled pull's late result
  EXPECT_EQ(tools::CurrentSandboxMode(), "off");
  EXPECT_EQ(docker.CallsOf("pull").size(), 1u);

  // Docker unavailable: the mode stays, the given image stays stored with its case.
  docker.Uninstall();
  type("/sandbox docker MyImage:1");
  EXPECT_EQ(tools::CurrentSandboxMode(), "off");
  EXPECT_EQ(tools::SandboxDockerImage(), "MyImage:1");
  // The message is compared by its first ten bytes, because the reason filled in further on is not
  // known here.
  EXPECT_TRUE(has(transcript(), fillText(T("sandbox.docker_unavailable"), {""}).substr(0, 10)));
}

TEST_F(Commands, APullResultActivatesDockerOrReportsTheFailure) {
  // The pull state is set by hand and the result is sent as a message, so the handler is tested
  // without running docker.
  m_->dockerPulling = true;
  m_->dockerPullImage = "busybox:1";
  m_->Update(dockerPullDoneMsg{base::Error("pull access denied")});
  EXPECT_FALSE(m_->dockerPulling);
  EXPECT_TRUE(has(transcript(), fillText(T("sandbox.pull_failed"), {"pull access denied"})));
  EXPECT_NE(tools::CurrentSandboxMode(), "docker");

  m_->dockerPulling = true;
  // The image name is not set again: it has to survive the failed pull for "busybox:1" to be
  // stored here.
  m_->Update(dockerPullDoneMsg{});
  EXPECT_EQ(tools::CurrentSandboxMode(), "docker");
  EXPECT_EQ(metaGet().SandboxDockerImage, "busybox:1");
}

TEST_F(Commands, UndoTakesBackTheLastExchange) {
  // Undo cuts from the last user message to the end, so C, D and E go, the tool message among
  // them. The text of C returns to the input box for editing.
  m_->history = {msg("user", "A"), msg("assistant", "B"), msg("user", "C"), msg("tool", "D"), msg("assistant", "E")};
  const int64_t gen = m_->compactGen;
  store_->SaveShadow("old summary", 2);
  type("/undo");
  ASSERT_EQ(m_->history.size(), 2u);
  EXPECT_EQ(m_->history[1].Content, "B");
  EXPECT_EQ(m_->input.Value(), "C");
  // The generation must rise and the saved summary must be emptied, since both belong to a history
  // that was longer than the one left.
  EXPECT_GT(m_->compactGen, gen);
  EXPECT_EQ(store_->LoadShadow().first, "");
  EXPECT_TRUE(has(transcript(), T("undo.done")));

  // Text in the input box stays; the palette's road keeps it there.
  m_->input.SetValue("draft");
  // This second undo removes A and B. The third finds no user message and says so instead of
  // failing.
  handleSlashCommand(*m_, "/undo");
  EXPECT_TRUE(m_->history.empty());
  EXPECT_EQ(m_->input.Value(), "draft");
  handleSlashCommand(*m_, "/undo");
  EXPECT_TRUE(has(transcript(), T("undo.nothing")));
}

TEST_F(Commands, UndoIsRefusedWhileATurnStreams) {
  // The turn started here is left running, which is the state in which undo must refuse and leave
  // the history as it is.
  type("hi");
  handleSlashCommand(*m_, "/undo");
  EXPECT_TRUE(has(transcript(), T("undo.streaming")));
  EXPECT_EQ(m_->history.back().Content, "hi");
}

TEST_F(Commands, RenameKeepsTheTitlesCaseAndReportsARefusal) {
  submit("/session-rename");
  EXPECT_TRUE(has(transcript(), T("session.rename.usage")));
  // Blanks around the title are cut, while the two blanks inside it and the capitals are kept.
  type("/session-rename   My Big  Title  ");
  EXPECT_EQ(store_->ConvTitle(), "My Big  Title");
  EXPECT_TRUE(has(transcript(), fillText(T("session.renamed"), {"My Big  Title"})));

  auto id = store_->NewConversation();
  ASSERT_TRUE(id.ok());
  // With the conversation's directory gone the title cannot be written. The command must then
  // report the failure and not claim success as well.
  std::filesystem::remove_all(store_->ConvDir());
  type("/session-rename Gone");
  EXPECT_TRUE(has(transcript(), "重命名失败"));
  EXPECT_FALSE(has(transcript(), fillText(T("session.renamed"), {"Gone"})));
}

TEST(WorkflowArgs, WordsBecomeATextATableOrNothing) {
  using nlohmann::json;
  struct Case {
    std::vector<std::string> words;
    // No value means that no arguments are passed, which differs from an empty text.
    std::optional<json> want;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"foo"}, json("foo")},
      {{"a=1", "b=x=y", "c"}, json{{"a", "1"}, {"b", "x=y"}}},
      {{"=x"}, std::nullopt},
      {{"p", "q"}, std::nullopt},
      {{"k="}, json{{"k", ""}}},
      {{"k=1", "k=2"}, json{{"k", "2"}}},
  };
  // A single word without "=" stays a text. Pairs split at the first "=", so "b=x=y" gives "x=y"
  // for b; words without "=" beside them are dropped, and a repeated key keeps its last value. An
  // empty value is allowed but an empty key is not, and several plain words give nothing.
  for (const auto& c : cases) EXPECT_EQ(parseWorkflowArgs(c.words), c.want);
}

TEST_F(Commands, WorkflowAndUltracodeRefuseOrStart) {
  type("hi");  // a running turn
  handleSlashCommand(*m_, "/workflow deploy env=prod");
  EXPECT_TRUE(has(transcript(), "正忙,稍后再运行 workflow"));
  // Ending the turn lifts the busy state, so the next refusal comes from loading the workflow and
  // not from the running turn.
  m_->Update(streamReadMsg{channels_.back(), agent::StreamMsg{agent::StreamDoneMsg{}}});

  type("/workflow no-such-flow");
  EXPECT_TRUE(has(transcript(), "加载 workflow 失败:"));
  EXPECT_FALSE(m_->streaming);

  submit("/ultracode");
  EXPECT_TRUE(has(transcript(), "用法:/ultracode <描述>"));
  const size_t turns = channels_.size();
  // Runs of blanks and the tab become single spaces in the request. The command starts a normal
  // turn whose last message wraps the description in an instruction to use a skill.
  type("/ultracode make   a release\tflow");
  ASSERT_EQ(channels_.size(), turns + 1);
  const std::string sent = turnHistories_.back().back().Content;
  EXPECT_TRUE(sent.starts_with("使用 `creating-workflows` 技能"));
  EXPECT_TRUE(sent.ends_with("需求:make a release flow"));
}

TEST_F(Commands, SkillListsDescribeTheEmptyAndTheFilledCatalogue) {
  // A null loader is allowed and means that skills are switched off. That gets a different reply
  // from a loader that found none.
  EXPECT_EQ(skillsListMessage(nullptr), "skill 系统未启用");
  const auto dir = workspace_ / ".mivra/skills";
  auto loader = std::make_shared<const skill::Loader>(skill::New({dir.string()}, {}, {}));
  // The directory does not exist yet, which counts as an empty catalogue and not as an error. The
  // reply names the place searched.
  EXPECT_TRUE(skillsListMessage(loader.get()).starts_with("暂无 skill。"));
  EXPECT_TRUE(has(skillsListMessage(loader.get()), "  - " + dir.string() + "\n"));

  std::filesystem::create_directories(dir / "bare");
  std::ofstream(dir / "bare/SKILL.md") << "---\nname: bare\n---\nbody\n";
  // A new loader is built after the file is written, so the check does not rest on the old one
  // reading the directory again.
  loader = std::make_shared<const skill::Loader>(skill::New({dir.string()}, {}, {}));
  const std::string list = skillsListMessage(loader.get());
  EXPECT_TRUE(list.starts_with("可用 skill (1 个):\n\n**bare** _("));
  EXPECT_FALSE(list.ends_with("\n"));
  // The skill file has a name but no description, so the catalogue puts a placeholder in its
  // place. Its lines end with a newline, unlike the list shown to the user.
  EXPECT_EQ(skill::buildSkillCatalog(loader.get()), "- bare: (无 description)\n");
}

}  // namespace
}  // namespace mivra::tui
