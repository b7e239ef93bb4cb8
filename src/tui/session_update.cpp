// The event loop's dispatch: every message is first offered to the web
// mirror, then handled by its type; what no handler consumes reaches the
// main input.

#include <cstring>

#include "base/text.h"
#include "term/msg.h"
#include "tui/choice_dialogs.h"
#include "tui/session_model.h"
#include "tui/session_text.h"
#include "tui/status_panel.h"
#include "tui/tool_line.h"
#include "session/session.h"
#include "web/records.h"
#include "web/to_web_event.h"

namespace mivra::tui {

term::Cmd model::Update(const term::Msg& msg) {
  if (const auto* r = std::any_cast<streamReadMsg>(&msg)) return onStreamRead(*r);
  // Everything but a turn message may read or move the viewport, so it sees
  // the transcript as it stands.
  if (viewportStale_) refreshViewport();
  if (const auto* k = std::any_cast<term::KeyMsg>(&msg)) {
    bool passOn = false;
    term::Cmd cmd = onKey(*k, passOn);
    if (!passOn) return cmd;
    return term::Batch({cmd, defaultInput(msg)});
  }
  if (const auto* m = std::any_cast<term::MouseMsg>(&msg)) return choiceDialogOpen(*this) ? term::Cmd() : onMouse(*m);
  if (const auto* p = std::any_cast<term::PasteMsg>(&msg)) return onPaste(*p);
  if (const auto* w = std::any_cast<term::WindowSizeMsg>(&msg)) {
    onWindowSize(*w);
    return defaultInput(msg);
  }
  if (const auto* t = std::any_cast<term::SpinnerTickMsg>(&msg)) {
    term::Cmd next = spinner.Update(*t);
    if (!next) return {};
    refreshViewport();
    if (thinking || compactingFG || (askPending && ask.askWarn)) return next;
    spinnerTicking_ = false;
    return {};
  }
  if (std::any_cast<reviewResultMsg>(&msg)) return streamCh ? readNext() : term::Cmd();
  if (const auto* c = std::any_cast<promptCountMsg>(&msg)) return onPromptCount(*c);
  if (std::any_cast<cursorBlinkTickMsg>(&msg)) return onBlinkTick();
  bool handled = false;
  term::Cmd cmd = onBackground(msg, handled);
  if (handled) return cmd;
  cmd = onWeb(msg, handled);
  if (handled) return cmd;
  return defaultInput(msg);
}

term::Cmd model::readNext() {
  if (!streamCh) return {};
  if (!reader_ || reader_->Chan() != streamCh) {
    reader_ = std::make_unique<TurnReader>(streamCh);
    ++readerSerial_;
  }
  if (!reader_->Started()) return reader_->Request();
  // Asked for every piece of an answer, so the command is kept small enough
  // to be held without an allocation: the model and which reader it was for.
  // It runs on the loop thread right after this update, while the model
  // lives; a reader replaced meanwhile was let go and asks for nothing.
  auto wake = [this, serial = readerSerial_] {
    if (reader_ && readerSerial_ == serial) reader_->Wake();
  };
  static_assert(std::is_trivially_copyable_v<decltype(wake)> && sizeof(wake) <= 16);
  return term::Call(wake);
}

term::Cmd model::spinnerStart() {
  const bool wasThinking = thinking;
  thinking = true;
  if (wasThinking || spinnerTicking_) return {};
  spinnerTicking_ = true;
  return spinner.Tick();
}

term::Cmd model::onStreamRead(const streamReadMsg& r) {
  // Without a page mirror the event would be built for nothing, for every
  // piece of an answer.
  if (r.msg && hub) {
    if (auto ev = web::ToWebEvent(*r.msg)) broadcast(std::move(*ev));
  }
  const bool current = streamCh && r.ch == streamCh;
  if (!r.msg) {
    // A worker that died without its end message must not leave the screen
    // streaming for ever.
    if (current && streaming) return onError("turn ended without a result");
    return {};
  }
  const agent::StreamMsg& msg = *r.msg;
  if (!current) {
    // Two kinds take effect even for an abandoned turn; nothing else does.
    if (const auto* v = std::get_if<agent::VisionUnsupportedMsg>(&msg)) setVision(v->Model + "@" + v->BaseURL, false);
    if (const auto* p = std::get_if<agent::PrefixSnapshotMsg>(&msg)) onPrefixSnapshot(*p);
    return {};
  }
  return onTurnMessage(msg);
}

void model::systemSegment(const std::string& text) {
  chatContent->Open("system", text);
  refreshViewport();
}

namespace {

web::Event notice(std::string text) { return web::TextEvent("notice", std::move(text)); }

// Set again by every piece of an answer or of its reasoning, where after the
// first an assignment would only cost; the length known here makes the
// check a few instructions.
template <size_t N>
void setStatus(std::string& status, const char (&to)[N]) {
  if (status.size() != N - 1 || std::memcmp(status.data(), to, N - 1) != 0) status.assign(to, N - 1);
}

}  // namespace

term::Cmd model::onTurnMessage(const agent::StreamMsg& msg) {
  return std::visit(
      [this](const auto& m) -> term::Cmd {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, agent::TokenMsg>) {
          return onToken(m);
        } else if constexpr (std::is_same_v<M, agent::ReasoningTokenMsg>) {
          retryNotice.clear();
          setStatus(status, "thinking");
          term::Cmd spin = spinnerStart();
          if (showThinking) {
            chatContent->EnsureKind("thinking", "");
            chatContent->Append(m.Text);
            markViewportStale(m.Text.size());
          }
          // While the spinner already ticks, as for every piece but the
          // first, a batch would only copy the read.
          if (!spin) return readNext();
          return term::Batch({readNext(), spin});
        } else if constexpr (std::is_same_v<M, agent::RetryNoticeMsg>) {
          status = "thinking";
          term::Cmd spin = spinnerStart();
          retryNotice = formatRetryNotice(m);
          return term::Batch({readNext(), spin});
        } else if constexpr (std::is_same_v<M, agent::UsageMsg>) {
          lastUsage = m.Usage;
          if (session) {
            session->SaveUsage(m.Usage.PromptTokens, m.Usage.CompletionTokens, m.Usage.PromptCacheHitTokens,
                               m.Usage.PromptCacheMissTokens);
          }
          return readNext();
        } else if constexpr (std::is_same_v<M, agent::ModelSwitchMsg>) {
          activeModelRole = m.Role;
          activeModelID = m.ModelID;
          if (!m.Reason.empty()) {
            chatContent->Append("\n[已升级到 " + m.Role + " 模型] 原因: " + m.Reason + "\n");
            refreshViewport();
          }
          return readNext();
        } else if constexpr (std::is_same_v<M, agent::PrefixSnapshotMsg>) {
          onPrefixSnapshot(m);
          return readNext();
        } else if constexpr (std::is_same_v<M, agent::CompactingMsg>) {
          compactingInTurn = true;
          return readNext();
        } else if constexpr (std::is_same_v<M, agent::CompactedMsg>) {
          return onCompacted(m);
        } else if constexpr (std::is_same_v<M, agent::VisionUnsupportedMsg>) {
          setVision(m.Model + "@" + m.BaseURL, false);
          return readNext();
        } else if constexpr (std::is_same_v<M, agent::PlanCreatedMsg>) {
          plan = std::make_unique<planState>(planState{m.Plans, m.Phases});
          planKind = m.Kind;
          refreshViewport();
          return readNext();
        } else if constexpr (std::is_same_v<M, agent::TaskStatusMsg>) {
          if (plan) {
            plan->apply(m.ID, m.Status, m.Summary);
            refreshViewport();
          }
          return readNext();
        } else if constexpr (std::is_same_v<M, agent::ToolCallStartMsg>) {
          return onToolStart(m);
        } else if constexpr (std::is_same_v<M, agent::ToolCallResultMsg>) {
          return onToolResult(m);
        } else if constexpr (std::is_same_v<M, agent::HistoryUpdateMsg>) {
          setHistory(m.History);
          saveHistory();
          return readNext();
        } else if constexpr (std::is_same_v<M, agent::AskUserMsg>) {
          return onAskUser(m);
        } else if constexpr (std::is_same_v<M, agent::StreamDoneMsg>) {
          return onDone();
        } else if constexpr (std::is_same_v<M, agent::StreamErrMsg>) {
          return onError(m.Err.Message());
        } else {
          return onNotice(agent::StreamMsg(m));
        }
      },
      msg);
}

// The three context notes: a system segment and a notice each.
term::Cmd model::onNotice(const agent::StreamMsg& msg) {
  if (const auto* f = std::get_if<agent::CompactFailedMsg>(&msg)) {
    compactingInTurn = false;
    std::string text = f->Reason + (f->Retrying ? "（稍后自动重试;在那之前上下文会继续增长）"
                                                : "（本轮不再压缩,上下文将持续增长直到撞满窗口）");
    systemSegment("**自动压缩失败**:" + text);
    broadcast(notice("自动压缩失败:" + text));
  } else if (const auto* c = std::get_if<agent::ContextReclaimedMsg>(&msg)) {
    lowerUsage(c->EstPromptTokens);
    std::string text = "已回收 " + std::to_string(c->Count) + " 处旧工具输出（约 " + formatTokenCount(c->Tokens) +
                       " tok），需要时模型会重新调用取回";
    systemSegment("**" + text + "**");
    broadcast(notice(text));
  } else if (const auto* o = std::get_if<agent::OutputBudgetLowMsg>(&msg)) {
    std::string text = "上下文已接近窗口上限,本轮可用输出仅剩约 " + formatTokenCount(o->Available) +
                       " tok —— 模型可能刚开口就停。建议 /compact 手动压缩,或 /new 开一段新对话。";
    systemSegment("**输出预算告急**:" + text);
    broadcast(notice("输出预算告急:" + text));
  }
  return readNext();
}

term::Cmd model::onToken(const agent::TokenMsg& m) {
  setStatus(status, "streaming");
  thinking = false;
  activeTool.clear();
  retryNotice.clear();
  currentReply += m.Text;
  const std::string_view shown = topicF.feed(m.Text);
  if (!shown.empty()) {
    // A tool's result ends the model's message: what it says next is a new
    // one, also when the tool itself wrote into the transcript.
    if (replyEnded_) chatContent->Open("assistant", "");
    else chatContent->EnsureKind("assistant", "");
    replyEnded_ = false;
    chatContent->Append(shown);
    if (hub) broadcast(web::TextEvent("token", std::string(shown)));
  }
  const auto n = static_cast<int64_t>(base::RuneCount(m.Text));
  tokens += n;
  turnOutputChars += n;
  markViewportStale(shown.size());
  return readNext();
}

term::Cmd model::onToolStart(const agent::ToolCallStartMsg& m) {
  status = "tool";
  retryNotice.clear();
  if (std::string held = topicF.flush(); !held.empty()) chatContent->Append(held);
  if (m.Name != "Todo" && m.Name != "AskUser") {
    ++turnToolCalls;
    activeTool = m.Name;
    appendToolCallLine(*chatContent, formatToolCallLine(m.Name, m.Args));
  }
  refreshViewport();
  if (m.ReviewCh) {
    reviewPending = true;
    reviewCh = m.ReviewCh;
    reviewToolName = m.Name;
    reviewToolArgs = m.Args;
    reviewYesNo = true;
    web::Event ev;
    ev.Kind = "review_request";
    ev.Name = m.Name;
    ev.Args = m.Args;
    broadcast(std::move(ev));
    return {};
  }
  term::Cmd spin = spinnerStart();
  return term::Batch({readNext(), spin});
}

term::Cmd model::onToolResult(const agent::ToolCallResultMsg& m) {
  // What a tool streamed and the filter still holds belongs to the tool's
  // text, not to the reply that follows.
  if (std::string held = topicF.flush(); !held.empty()) chatContent->Append(held);
  if (!m.Success) {
    chatContent->Append(failedToolLine(m.Name, m.Output));
  }
  currentReply.clear();
  replyEnded_ = true;
  refreshViewport();
  term::Cmd spin = spinnerStart();
  return term::Batch({readNext(), spin});
}

term::Cmd model::onAskUser(const agent::AskUserMsg& m) {
  askPending = true;
  askCh = m.ResponseCh;
  ask.open(m.Questions);
  status = "tool";
  web::Event ev;
  ev.Kind = "ask_request";
  ev.Questions = m.Questions;
  broadcast(std::move(ev));
  refreshViewport();
  return {};
}

void model::setHistory(const agent::HistorySnapshot& snap) {
  if (!snap) return;
  auto begin = snap->begin();
  if (begin != snap->end() && begin->Role == "system") ++begin;
  history.assign(begin, snap->end());
}

void model::lowerUsage(int64_t estimate) {
  if (!lastUsage) return;
  if (estimate > 0 && estimate < lastUsage->PromptTokens) lastUsage->PromptTokens = estimate;
  lastUsage->PromptCacheHitTokens = 0;
}

term::Cmd model::onCompacted(const agent::CompactedMsg& m) {
  compactingInTurn = false;
  summary = m.Summary;
  if (m.History && !m.History->empty()) setHistory(m.History);
  ++compactGen;
  shadowDonePct = 0;
  if (session) {
    session->ClearShadow();
    (void)session->SaveSummary(summary);
    saveHistory();
  }
  lowerUsage(m.EstPromptTokens);
  std::string note = compactDoneNote(true, m.Turns);
  systemSegment("**" + note + "**");
  broadcast(notice(note));
  return readNext();
}

void model::setVision(const std::string& key, bool vision) {
  if (svc_.applyVisionCap) {
    svc_.applyVisionCap(visionByModel, key, vision);
  } else {
    visionByModel[key] = vision;
  }
}

void model::saveHistory() {
  if (session) saver_.Save(session, history);
}

}  // namespace mivra::tui
