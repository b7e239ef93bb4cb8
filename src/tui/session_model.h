#pragma once
// The interactive session's state record and its event-loop face.
//
// Threads: `model` is owned by the event-loop thread; Init, Update and View
// run there and nowhere else. Everything slow runs in commands or on threads
// of its own and comes back as one message through the loop. Services that
// reach outside (turn starter, clock, working directory, clipboard, saving)
// are injected so the loop can be driven by tests without a terminal.

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_mode.h"
#include "agent/chat_message.h"
#include "agent/compaction.h"
#include "agent/model_entry.h"
#include "agent/turn_loop.h"
#include "base/context.h"
#include "session/session.h"
#include "skill/registry.h"
#include "term/cmd.h"
#include "term/program.h"
#include "term/spinner.h"
#include "term/textarea.h"
#include "term/textinput.h"
#include "term/viewport.h"
#include "tui/ask_card.h"
#include "tui/footer.h"
#include "tui/frame_layout.h"
#include "tui/history_saver.h"
#include "tui/plan_view.h"
#include "tui/session_msgs.h"
#include "tui/topic_filter.h"
#include "tui/transcript.h"
#include "tui/turn_reader.h"

namespace mivra::session {
class Manager;
}
namespace mivra::skill {
class Loader;
}
namespace mivra::mcp {
class Manager;
}
namespace mivra::web {
class Hub;
class Server;
struct Event;
}  // namespace mivra::web

namespace mivra::tui {

using WallClock = std::chrono::system_clock;

struct cellPos {
  int64_t col = 0;
  int64_t line = 0;
  bool operator==(const cellPos&) const = default;
};

// What the session reaches outside itself. Defaults are the real services.
struct SessionServices {
  std::function<agent::TurnStream(const base::Context&, const std::vector<agent::ChatMessage>&, agent::AgentMode,
                                  const std::string& cwd, const agent::TurnOptions&)>
      startStream;
  std::function<WallClock::time_point()> now;
  // The process's current directory; empty when it cannot be read.
  std::function<std::string()> cwd;
  // Text of the system clipboard; an error when there is none.
  std::function<base::Result<std::string>()> readClipboardText;
  // The clipboard's image as PNG bytes; an error when it holds none.
  std::function<base::Result<std::string>()> readClipboardImage;
  // Puts text on the native clipboard; unset or failing, the terminal's
  // clipboard sequence is used instead.
  std::function<base::Status(const std::string&)> writeClipboardText;
  // Background probes; an empty command when the probe cannot run.
  std::function<term::Cmd(const agent::ModelConfig&)> balanceProbe;
  std::function<term::Cmd(int64_t gen)> balanceSettle;
  // Stores a probed vision flag in the table and the preferences.
  std::function<void(VisionTable&, const std::string& key, bool vision)> applyVisionCap;
  // The code graph's status token ("idle" when there is no index).
  std::function<std::string()> codegraphStatus;

  // Release check of the running version; an empty command without one.
  std::function<term::Cmd(const std::string& version)> releaseCheck;
  // The vision and balance probes of the start.
  std::function<std::vector<term::Cmd>(const agent::ModelConfig&)> startupProbes;

  // The Workflow tool's runner handed to every turn; unset: not available.
  agent::WorkflowHandler workflow;
  // Passes an abandoned turn's interrupt on to the commands it has running
  // in the foreground, which sit in sessions of their own.
  std::function<void()> interruptCommands;

  static SessionServices Real();
};

// What start-up hands the record.
struct SessionStart {
  bool needsSetup = false;
  std::string version;
  agent::ModelConfig models;
  std::shared_ptr<web::Hub> hub;
  std::shared_ptr<web::Server> srv;
  std::string webURL;
  bool webTokenFailed = false;
  std::shared_ptr<session::Manager> session;  // none when the store could not be opened
  std::string workspace;
  std::shared_ptr<mcp::Manager> mcpMgr;  // none: MCP dialogs save the file only
  // Another session of this workspace had the current conversation open, so
  // this one started in a new conversation.
  bool conversationTaken = false;
  std::string webListenError;  // why the panel could not listen, with the address it tried
  std::string storeError;      // why the session store could not be opened
};

class model : public term::Model {
 public:
  model(SessionStart start, SessionServices services);
  ~model() override;

  term::Cmd Init() override;
  term::Cmd Update(const term::Msg& msg) override;
  term::View View() override;

  // --- state, named as the session names it (loop thread only) ---
  int64_t width = 0, height = 0;
  term::Viewport chatViewport{0, 0};
  std::shared_ptr<chatLog> chatContent;
  term::TextArea input;
  agent::ModelConfig models;
  bool showSetup = false, setupRequired = false;
  std::string activeModelRole, modelPin = "auto", activeModelID;
  VisionTable visionByModel;
  std::string balance;
  int64_t balanceGen = 0;
  agent::AgentMode mode = agent::AgentMode::Auto;
  std::string workingMode;
  std::vector<agent::ChatMessage> history;
  std::string topic;
  topicFilter topicF;
  std::shared_ptr<agent::TurnChan> streamCh;
  std::string status = "idle";
  bool streaming = false;
  int64_t tokens = 0;
  std::vector<std::string> queuedInput;
  std::vector<std::string> inputHistory;
  int64_t inputHistoryIndex = -1;
  std::string inputDraft;
  std::map<int64_t, std::string> pastedTexts;
  int64_t nextPasteID = 0;
  std::string currentReply;
  std::vector<std::string> attachedImagePaths;
  std::unique_ptr<planState> plan;
  std::string planKind;
  bool mousePassthrough = false;
  bool selecting = false;
  cellPos selAnchor, selEnd;
  bool inputSelecting = false;
  cellPos inputSelAnchor, inputSelEnd;
  bool cursorBlinkOff = false;
  int64_t commandPaletteIdx = 0;
  int64_t fileMentionIdx = 0;
  std::optional<std::vector<std::string>> fileMentionCache;
  bool scrollbarDragging = false;
  std::string copyHint;
  int64_t copyHintX = 0, copyHintY = 0;
  term::Spinner spinner;
  bool thinking = false;
  std::string activeTool;
  std::string retryNotice;
  std::shared_ptr<session::Manager> session;
  std::string skillCatalog;
  std::string summary;
  std::string pendingCompactModel, pendingCompactSys, pendingCompactTools;
  bool compacting = false, compactingFG = false, compactingInTurn = false, shadowing = false;
  int64_t shadowDonePct = 0;
  int64_t compactGen = 0;
  std::string pendingUserText;
  std::string pendingInputOriginal;
  bool reviewPending = false;
  std::shared_ptr<agent::ReviewChan> reviewCh;
  std::string reviewToolName, reviewToolArgs;
  bool reviewYesNo = false;
  bool askPending = false;
  std::shared_ptr<agent::AnswerChan> askCh;
  AskCard ask;  // askQuestions, askSelected, askQIdx, askOptIdx, askWarn
  bool hideStatusPanel = false;
  bool showThinking = false;
  bool dockerPulling = false;
  std::string version;
  std::string latestVersion;
  bool upgradeAvailable = false;
  std::string upgradeURL;
  WallClock::time_point lastCtrlCAt{}, lastEscAt{};
  std::string workspace;
  WallClock::time_point turnStartedAt{};
  std::chrono::nanoseconds turnElapsed{0};
  int64_t turnInputChars = 0, turnOutputChars = 0, turnToolCalls = 0;
  std::optional<base::CancelFunc> cancelAgent;
  std::optional<agent::UsageInfo> lastUsage;
  std::shared_ptr<web::Hub> hub;
  std::shared_ptr<web::Server> srv;
  std::string webURL;
  std::string lastCgStatus;

  // --- dialogs: setup and provider, MCP, conversations, skills, reasoning, web address ---
  term::TextInput setupInput;
  std::string setupErr;
  int64_t setupProviderIdx = 0, setupStep = 0;
  std::optional<std::vector<term::TextInput>> setupCustomFields;
  int64_t setupFieldIdx = 0;
  bool showProviderModal = false;
  int64_t providerModalIdx = 0;
  std::vector<std::string> providerNames;
  std::shared_ptr<mcp::Manager> mcpMgr;
  bool showMcpAdd = false, showMcpDelete = false;
  term::TextInput mcpAddInput;
  std::string mcpAddErr;
  std::vector<std::string> mcpDelNames;
  int64_t mcpDelIdx = 0;
  bool showSessionList = false, sessionListDelete = false;
  std::vector<session::ConvInfo> sessionConvs;
  int64_t sessionListIdx = 0;
  bool showReasoningModal = false;
  int64_t reasoningModalRow = 0;
  bool showSkillAdd = false, showSkillDelete = false;
  term::TextInput skillAddInput;
  std::string skillAddErr;
  bool skillAddSearching = false, skillAddInstalling = false;
  std::vector<skill::RemoteSkillInfo> skillAddResults;
  int64_t skillAddIdx = 0;
  std::vector<std::string> skillDelNames;
  std::vector<std::string> skillDelDirs;  // the folder of each name: front matter may name a skill otherwise
  int64_t skillDelIdx = 0;
  bool showWebConfig = false;
  term::TextInput webConfigInput;
  std::string webConfigErr;
  // --- composer, palette, mentions and selection ---
  bool inputDragging = false;
  int64_t inputDragStartX = 0, inputDragStartY = 0;

  // --- operations other pieces call ---
  void appendChat(std::string_view label, std::string_view text);
  void refreshViewport();
  // Marks the transcript changed: the next frame (or the next message that
  // reads the viewport) refreshes it once, however many changes came first.
  // The transcript grew by bytes: the viewport is set for the next frame, or
  // at once when so much is waiting that one frame would take long to draw
  // it (a fast endpoint outruns the frames otherwise, and each late frame
  // then has more to draw than the last).
  void markViewportStale(size_t bytes = 0);
  std::string renderChatBaseContent(int width);
  // What renderChatBaseContent draws under the transcript.
  std::string chatExtrasText();
  term::Cmd submitUserInput(const std::string& text);
  agent::ChatMessage buildUserMessage(const std::string& text);
  std::pair<term::Cmd, bool> popQueuedInput();
  void interruptStream();
  void broadcast(web::Event ev);
  void broadcastQueued();
  // Puts text at the end of the queue of inputs waiting for the turn to end;
  // false, with a notice, when the queue is full.
  bool queueInput(const std::string& text);
  void broadcastControlState();
  void broadcastSessions();
  void broadcastSessionLoaded();
  int64_t lastPromptTokens() const;
  bool maybeSetConvTitle(const std::string& text);

  // Handlers of slash commands by their name ("/mcp-add"), filled at start by
  // the pieces that own them (dialogs register the commands that open them);
  // the dispatcher calls the one its rules chose, with the whole line.
  using CommandHandler = std::function<term::Cmd(model&, const std::string& line)>;
  std::map<std::string, CommandHandler> commandHandlers;

  // Slots the command and compaction layers fill; empty, the session runs
  // without them. slashCommand answers nullopt for a text that is no command.
  std::function<std::optional<term::Cmd>(model&, const std::string& text)> slashCommand;
  // The automatic compaction at a turn end: nullopt when it does not start.
  std::function<std::optional<term::Cmd>(model&, int64_t window)> autoCompaction;
  // The background summary prepared ahead of time: an empty command when none starts.
  std::function<term::Cmd(model&, int64_t window)> shadowRun;
  // The panel's setters and commands beyond input, answers and interrupts.
  std::function<std::optional<term::Cmd>(model&, const term::Msg&)> webAction;

  // --- slash commands, choice dialogs and compaction control ---
  bool showLangModal = false, showModelModal = false, showWorkingModeModal = false, showSandboxModal = false;
  int64_t langModalIdx = 0, modelModalIdx = 0, workingModeModalIdx = 0, sandboxModalIdx = 0;
  std::string dockerPullImage;
  int64_t dockerPullDots = 0;
  std::optional<base::CancelFunc> dockerPullCancel;
  std::shared_ptr<const skill::Loader> skillLoader;  // none: skills are off
  std::shared_ptr<mcp::Manager> mcpManager;          // none: no live MCP connections
  // Reloads the store's current conversation (filled by the conversation
  // dialogs); the panel's switch and delete call it.
  std::function<void(model&)> loadCurrentConversation;
  // The summariser; called on a command's thread with its own copies.
  using CompressionRunner = std::function<base::Result<agent::Compression>(
      std::string_view sys, std::string_view tools, const std::vector<agent::ChatMessage>&, int64_t w,
      const agent::ModelEntry&)>;
  CompressionRunner runCompression;
  const SessionServices& services() const { return svc_; }
  term::Cmd startSpinner() { return spinnerStart(); }
  // Asks the turn's reader for its next message.
  term::Cmd readTurn() { return readNext(); }
  // The spinner's ticks without marking the model as thinking (compaction).
  term::Cmd spinnerTicks() {
    if (spinnerTicking_) return {};
    spinnerTicking_ = true;
    return spinner.Tick();
  }
  void saveHistoryNow() { saveHistory(); }
  bool busy() const { return isBusy(); }
  // The exit path's part on the loop thread, once the loop has ended: a
  // running turn is abandoned (its commands interrupted) and kept as an
  // interruption leaves it, the user's message in the history and the
  // journal, and the results its batch finished once its worker gives them.
  void endSession();
  // Writes every history save handed over, the abandoned turn's last one
  // included once its worker has ended. Any thread.
  void flushHistory();
  // A failed history save comes back to the loop through post (safe from
  // the saver's thread) and is said once in a system line.
  void reportSaveFailures(std::function<bool(term::Msg)> post) {
    saver_.OnFailure([post = std::move(post)](const std::string& e) { (void)post(historySaveFailedMsg{e}); });
  }

  int panelWidth() const;
  int chatWidth() const;
  bool inInputArea(int x, int y) const;
  void toggleStatusPanel();
  void pushInputHistory(const std::string& text);

  // --- composer, palette, mentions and selection ---
  term::Cmd insertPastedText(const std::string& text);
  void prunePastedTexts();
  bool attachClipboardImage();
  void insertImagePlaceholder(int64_t number);
  void navigateHistoryUp();
  void navigateHistoryDown();
  void toggleMousePassthrough();
  bool inputWideMidLine() const;
  void syncFileMention();
  int inputTextTopY() const;
  std::optional<cellPos> inputCellAt(int x, int y) const;
  std::string inputSelectionText() const;
  std::string collectSelectionText();
  term::Cmd copySelection();
  term::Cmd clipboardWrite(const std::string& text);

 private:
  friend class SessionTest;
  friend struct DialogAccess;  // the dialogs reach the services, the saver and the pin

  // frame
  FooterState footerState() const;
  std::string panelContent();

  // turn messages
  term::Cmd onStreamRead(const streamReadMsg& m);
  term::Cmd onTurnMessage(const agent::StreamMsg& msg);
  term::Cmd onToken(const agent::TokenMsg& m);
  term::Cmd onToolStart(const agent::ToolCallStartMsg& m);
  term::Cmd onToolResult(const agent::ToolCallResultMsg& m);
  term::Cmd onAskUser(const agent::AskUserMsg& m);
  term::Cmd onCompacted(const agent::CompactedMsg& m);
  term::Cmd onDone();
  term::Cmd finishTurn(int64_t promptTokens);
  term::Cmd countPromptTokens();
  term::Cmd onPromptCount(const promptCountMsg& m);
  term::Cmd onError(const std::string& text);
  term::Cmd onNotice(const agent::StreamMsg& msg);
  void lowerUsage(int64_t estimate);
  void onPrefixSnapshot(const agent::PrefixSnapshotMsg& m);
  void endTurnState();
  void abandonTurn();
  void setHistory(const agent::HistorySnapshot& snap);
  void systemSegment(const std::string& text);

  // background results and ticks
  term::Cmd onBackground(const term::Msg& msg, bool& handled);
  term::Cmd onWeb(const term::Msg& msg, bool& handled);
  term::Cmd onBlinkTick();

  // keys, mouse, paste
  term::Cmd onKey(const term::KeyMsg& k, bool& passOn);
  term::Cmd askKey(const term::KeyMsg& k);
  term::Cmd approvalKey(const term::KeyMsg& k);
  term::Cmd mainKey(const term::KeyMsg& k, bool& passOn);
  term::Cmd escKey();
  term::Cmd ctrlCKey();
  term::Cmd enterKey();
  term::Cmd onMouse(const term::MouseMsg& m);
  term::Cmd onPaste(const term::PasteMsg& p);
  term::Cmd scrollKey(const term::KeyMsg& k);
  term::Cmd defaultInput(const term::Msg& msg);
  void onWindowSize(const term::WindowSizeMsg& m);
  void layoutWidgets();
  void scrollChatToTrackRow(int row, int trackHeight);

  // composer, palette, mentions and selection
  std::string expandSubmission(const std::string& text);
  term::Cmd paletteKey(const term::KeyMsg& k, bool& passOn);
  term::Cmd mentionKey(const term::KeyMsg& k, bool& passOn);
  bool historyKey(const std::string& name);
  std::string paletteView(int& rows) const;
  std::string inputView() const;
  term::Cmd selectionPress(int x, int y);
  void selectionMotion(int x, int y);
  term::Cmd selectionRelease(int x, int y);
  int transcriptRowsDrawn() const;

  // turns
  term::Cmd startTurn(const std::string& text);
  term::Cmd readNext();
  term::Cmd spinnerStart();
  void answerReview(bool yes);
  void answerAsk(const std::string& answer, const std::string& record);
  void drainAndDiscard(std::shared_ptr<agent::TurnChan> ch);
  void saveHistory();
  void setVision(const std::string& key, bool vision);
  bool isBusy() const { return streaming || compactingFG; }
  bool withinDoublePress(WallClock::time_point first, WallClock::time_point now) const;

  // start-up
  void restoreConversation();
  void restoreModelPin(const std::string& pin);

  SessionServices svc_;
  historySaver saver_;
  std::unique_ptr<TurnReader> reader_;  // of streamCh, once it was read
  uint64_t readerSerial_ = 0;           // counts the readers made, to tell them apart
  // Ready once the turn abandoned by endSession has closed its channel; set
  // on the loop thread, waited for by the exit's thread.
  std::mutex exitMu_;
  std::shared_future<void> exitDrain_;  // guarded by exitMu_
  bool spinnerTicking_ = false;
  bool replyEnded_ = false;  // a tool result came after the last answer text
  // The count a finished turn waits for before it ends (0: none), and the
  // prompt size its end decides with while it runs.
  uint64_t promptCountWanted_ = 0;
  uint64_t promptCountSeq_ = 0;
  std::optional<int64_t> turnEndPromptTokens_;
  bool frameDirty_ = true;
  FrameCache frameCache_;  // what View's last frame measured, for the next
  // The status panel as last drawn, by panelKey, and its banner rows by the
  // theme they were drawn in: while an answer streams, nothing in it changes.
  std::string panelKey_;
  std::string panelDrawn_;
  int bannerTheme_ = -1;
  std::string banner_;
  bool viewportStale_ = false;  // the transcript changed since the viewport was set
  size_t staleBytes_ = 0;       // transcript bytes added since then
  // Where the viewport's content holds a growing Markdown answer, so that a
  // refresh replaces only what follows the part of it that is kept: the
  // transcript's generation and the width then, the answer's first byte in
  // the content, and the length of its kept part.
  struct growingAnswer {
    bool valid = false;
    uint64_t generation = 0;
    int width = 0;
    size_t start = 0;
    size_t kept = 0;
  };
  growingAnswer growing_;
  bool refreshGrowingAnswer();
  void noteGrowingAnswer(size_t logBytes);
  int wheelStep_ = 3;
};

// The main input's text area as the session configures it.
term::TextArea newMainInput();
// The main input's cursor: a blinking bar in the cursor colour of the
// current theme.
term::CursorStyle inputCursorStyle();

}  // namespace mivra::tui
