// The road from a submitted text to a running turn and back: submission,
// the queue, the two ends of a turn and the interruption.

#include <thread>

#include "agent/compact.h"
#include "base/paths.h"
#include "base/text.h"
#include "session/session.h"
#include "tui/compaction_control.h"
#include "tui/session_model.h"
#include "tui/session_text.h"
#include "tui/texts.h"
#include "web/records.h"

namespace mivra::tui {

namespace {

// A history of fewer bytes than this is counted in well under a frame, so
// the turn ends in the same step.
constexpr size_t kPromptCountInPlace = 64 << 10;

// The bytes of the texts a prompt count reads, found without reading them.
size_t countedBytes(const std::vector<agent::ChatMessage>& history) {
  size_t n = 0;
  for (const agent::ChatMessage& m : history) {
    n += m.Content.size() + m.ReasoningContent.size();
    for (const agent::ContentPart& p : m.ContentParts) n += p.Text.size();
    for (const agent::ToolCall& c : m.ToolCalls) n += c.Function.Name.size() + c.Function.Arguments.size();
  }
  return n;
}

bool mentionChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '/' || c == '~' || c == '-';
}

// Every "@path" whose path exists under cwd (or absolutely) becomes the path
// between backticks; other mentions stay as written.
std::string resolveFileMentions(std::string_view text, const std::string& cwd) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '@') {
      out += text[i++];
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && mentionChar(text[j])) ++j;
    if (j == i + 1) {
      out += text[i++];
      continue;
    }
    std::string path(text.substr(i + 1, j - i - 1));
    std::string full = path.front() == '/' ? path : base::paths::Join({cwd, path});
    std::error_code ec;
    if (std::filesystem::exists(full, ec)) {
      out += "`" + path + "`";
    } else {
      out.append(text.substr(i, j - i));
    }
    i = j;
  }
  return out;
}

}  // namespace

agent::ChatMessage model::buildUserMessage(const std::string& text) {
  agent::ChatMessage m;
  m.Role = "user";
  const std::string cwd = svc_.cwd();
  m.Content = cwd.empty() ? text : resolveFileMentions(text, cwd);
  m.ImagePaths = attachedImagePaths;
  m.WorkingMode = workingMode;
  return m;
}

bool model::maybeSetConvTitle(const std::string& text) {
  if (!session) return false;
  if (!base::TrimSpace(session->ConvTitle()).empty()) return false;
  std::string_view trimmed = base::TrimSpace(text);
  if (trimmed.empty()) return false;
  (void)session->SetConvTitle(truncTitle(trimmed, 40));
  return true;
}

term::Cmd model::submitUserInput(const std::string& text) {
  pendingInputOriginal = text;
  std::string message = expandSubmission(text);
  if (message.empty() && attachedImagePaths.empty()) return {};
  if (isBusy()) {
    (void)queueInput(text);
    refreshViewport();
    return {};
  }
  if (slashCommand) {
    if (auto cmd = slashCommand(*this, message)) return *cmd;
  }
  applyStaleShadow(*this);
  return startTurn(message);
}

term::Cmd model::startTurn(const std::string& text) {
  agent::ChatMessage user = buildUserMessage(text);
  appendChat("You", text);
  history.push_back(std::move(user));
  if (maybeSetConvTitle(text)) broadcastSessions();
  pendingUserText = text;
  broadcast(web::TextEvent("user_message", text));
  attachedImagePaths.clear();
  status = "thinking";
  streaming = true;
  currentReply.clear();
  topicF = topicFilter{};
  turnStartedAt = svc_.now();
  turnInputChars = historyChars(history);
  turnOutputChars = 0;
  turnToolCalls = 0;
  activeTool.clear();
  refreshViewport();
  activeModelRole = models.Flash.Model.empty() ? "pro" : "flash";
  activeModelID = models.Flash.Model.empty() ? models.Pro.Model : models.Flash.Model;
  plan.reset();
  planKind.clear();
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancelAgent = std::move(cancel);
  agent::TurnOptions opts;
  opts.Models = withVision(models, visionByModel);
  opts.Workflow = svc_.workflow;
  opts.SkillCatalog = skillCatalog;
  opts.Summary = summary;
  opts.ModelPin = modelPin;
  opts.WorkingMode = workingMode;
  agent::TurnStream turn = svc_.startStream(ctx, history, mode, svc_.cwd(), opts);
  streamCh = turn.Chan;
  thinking = false;
  term::Cmd spin = spinnerStart();
  return term::Batch({spin, readNext()});
}

std::pair<term::Cmd, bool> model::popQueuedInput() {
  if (queuedInput.empty()) return {term::Cmd(), false};
  std::string entry = queuedInput.front();
  queuedInput.erase(queuedInput.begin());
  broadcastQueued();
  return {submitUserInput(entry), true};
}

void model::drainAndDiscard(std::shared_ptr<agent::TurnChan> ch) {
  if (!ch) return;
  // The worker may still be sending; keep taking until it closes the channel
  // so it never blocks on a full one.
  std::thread([ch] {
    while (ch->Recv()) {
    }
  }).detach();
}

// What every way of abandoning a turn does first: cancel, answer what waits.
void model::abandonTurn() {
  if (cancelAgent) {
    (*cancelAgent)();
    cancelAgent.reset();
    // Cancelled first, so the turn sees the cancellation when a command returns.
    if (svc_.interruptCommands) svc_.interruptCommands();
  }
  if (reviewPending && reviewCh) (void)reviewCh->TrySend(false);
  reviewPending = false;
  reviewCh.reset();
  if (askPending && askCh) (void)askCh->TrySend("");
  askPending = false;
  askCh.reset();
  if (streamCh) drainAndDiscard(std::move(streamCh));
  streamCh.reset();
  reader_.reset();
  promptCountWanted_ = 0;
}

// The one interruption of a running turn, whichever key or panel asked: every
// way leaves the session, the transcript and the panel in the same state.
void model::interruptStream() {
  abandonTurn();
  streaming = false;
  thinking = false;
  compactingInTurn = false;
  status = "idle";
  chatContent->Append(T("misc.interrupted"));
  queuedInput.clear();
  broadcastQueued();
  broadcast(web::TextEvent("interrupted"));
}

void model::endTurnState() {
  streaming = false;
  thinking = false;
  compactingInTurn = false;
  activeTool.clear();
  streamCh.reset();
  reader_.reset();
  cancelAgent.reset();
  turnElapsed = svc_.now() - turnStartedAt;
}

term::Cmd model::onDone() {
  if (session) {
    if (!pendingUserText.empty()) {
      (void)session->Append("user", pendingUserText);
      pendingUserText.clear();
    }
    if (!base::TrimSpace(currentReply).empty()) (void)session->Append("assistant", currentReply);
  }
  std::string held = topicF.flush();
  while (!held.empty() && std::string_view(" \t\r\n").find(held.back()) != std::string_view::npos) held.pop_back();
  if (!held.empty()) chatContent->Append(held);
  if ((lastUsage && lastUsage->PromptTokens > 0) || countedBytes(history) < kPromptCountInPlace) {
    return finishTurn(lastPromptTokens());
  }
  // The turn's channel has said its last.
  streamCh.reset();
  reader_.reset();
  return countPromptTokens();
}

// Counting megabytes of history takes the better part of a second: the loop
// keeps drawing and echoing keys meanwhile, and the turn ends (idle, topic,
// compaction, queue) when the count lands. Until then the turn still
// streams, so what is typed and sent waits in the queue as it would have.
term::Cmd model::countPromptTokens() {
  const uint64_t id = ++promptCountSeq_;
  promptCountWanted_ = id;
  return term::Cmd([id, ws = workspace, skills = skillCatalog, sum = summary, h = history]() -> term::Msg {
    return promptCountMsg{id, agent::EstimatePromptTokens(ws, skills, sum, h)};
  });
}

term::Cmd model::onPromptCount(const promptCountMsg& m) {
  // An interrupted turn has ended already.
  if (m.id != promptCountWanted_ || !streaming) return {};
  promptCountWanted_ = 0;
  return finishTurn(m.tokens);
}

term::Cmd model::finishTurn(int64_t promptTokens) {
  const int64_t w = models.Pro.ContextWindow > 0 ? models.Pro.ContextWindow : 65536;
  // One figure for every decision below, counted once.
  turnEndPromptTokens_ = promptTokens;
  if (std::string hint = applyTurnTopic(topicF, topic, promptTokens, w); !hint.empty()) {
    chatContent->Open("system", hint);
  }
  status = "idle";
  endTurnState();
  refreshViewport();
  std::optional<term::Cmd> compaction = autoCompaction ? autoCompaction(*this, w) : std::nullopt;
  term::Cmd shadow = !compaction && shadowRun ? shadowRun(*this, w) : term::Cmd();
  turnEndPromptTokens_.reset();
  if (compaction) return *compaction;
  std::vector<term::Cmd> batch;
  if (shadow) batch.push_back(std::move(shadow));
  if (svc_.balanceProbe) batch.push_back(svc_.balanceProbe(models));
  ++balanceGen;
  if (svc_.balanceSettle) batch.push_back(svc_.balanceSettle(balanceGen));
  auto [cmd, taken] = popQueuedInput();
  if (taken) batch.push_back(cmd);
  return term::Batch(std::move(batch));
}

term::Cmd model::onError(const std::string& text) {
  chatContent->Append("\n[Error: " + text + "]\n\n");
  status = "error";
  retryNotice.clear();
  endTurnState();
  refreshViewport();
  return popQueuedInput().first;
}

int64_t model::lastPromptTokens() const {
  if (turnEndPromptTokens_) return *turnEndPromptTokens_;
  if (lastUsage && lastUsage->PromptTokens > 0) return lastUsage->PromptTokens;
  return agent::EstimatePromptTokens(workspace, skillCatalog, summary, history);
}

}  // namespace mivra::tui
