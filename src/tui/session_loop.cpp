// Background results, ticks, the web panel's actions, the window size and
// the transcript's refresh.

#include "base/text.h"
#include "session/session.h"
#include "term/ansi.h"
#include "term/markdown.h"
#include "tui/plan_view.h"
#include "tui/meta.h"
#include "tui/chat_content.h"
#include "tui/dialogs/dialogs.h"
#include "tui/lang.h"
#include "tui/commands.h"
#include "tui/compaction_control.h"
#include "tui/frame_layout.h"
#include "tui/segment_render.h"
#include "tui/segment_stream.h"
#include "tui/selection.h"
#include "tui/session_model.h"
#include "tui/session_text.h"
#include "tui/styles.h"
#include "tui/texts.h"
#include "web/records.h"

namespace mivra::tui {

int model::panelWidth() const { return layout(static_cast<int>(width), static_cast<int>(height), hideStatusPanel).panelWidth; }

int model::chatWidth() const { return layout(static_cast<int>(width), static_cast<int>(height), hideStatusPanel).chatWidth; }

void model::layoutWidgets() {
  // A view that followed the end keeps following it at the new size (the
  // old rows, rewrapped, would otherwise leave it scrolled up).
  const bool atBottom = chatViewport.Width() <= 0 || chatViewport.AtBottom();
  const FrameGeometry g = layout(static_cast<int>(width), static_cast<int>(height), hideStatusPanel);
  chatViewport.SetSize(g.chatWidth, g.viewportHeight);
  input.SetWidth(std::max(g.chatWidth - 2, 1));
  growing_.valid = false;
  if (chatViewport.Width() > 0) chatViewport.SetContent(renderChatBaseContent(chatViewport.Width()));
  if (atBottom) chatViewport.GotoBottom();
}

void model::onWindowSize(const term::WindowSizeMsg& m) {
  width = m.width;
  height = m.height;
  layoutWidgets();
  selecting = false;
  inputSelecting = false;
  refreshViewport();
}

void model::toggleStatusPanel() {
  hideStatusPanel = !hideStatusPanel;
  const bool hidden = hideStatusPanel;
  metaUpdate([hidden](meta& m) { m.HideStatus = hidden; });
  layoutWidgets();
  selecting = false;
  refreshViewport();
}

void model::appendChat(std::string_view label, std::string_view text) {
  tui::appendChat(*chatContent, label, text);
  refreshViewport();
}

std::string model::chatExtrasText() {
  ChatExtras extras;
  extras.plan = plan.get();
  extras.streaming = streaming;
  extras.now = svc_.now();
  if (askPending) extras.askCard = askUserBlock(ask, svc_.now());
  std::string out = renderChatExtras(extras);
  if (dockerPulling) out += "\n" + dockerPullText(dockerPullImage, dockerPullDots);
  return out;
}

std::string model::renderChatBaseContent(int w) {
  return tui::renderChatBaseContent(*chatContent, w, ChatExtras(), MarkdownFn()) + chatExtrasText();
}

namespace {

// Answer text that waits to be drawn is drawn from this much on without
// waiting for the frame: the cost of one refresh stays bounded, so a key
// typed meanwhile is handled and echoed within a frame or two.
constexpr size_t kStaleBytesDrawn = 64 << 10;

}  // namespace

void model::markViewportStale(size_t bytes) {
  viewportStale_ = true;
  staleBytes_ += bytes;
  // A selection being made draws the whole transcript, once a frame.
  if (staleBytes_ >= kStaleBytesDrawn && !selecting) refreshViewport();
}

void model::refreshViewport() {
  viewportStale_ = false;
  staleBytes_ = 0;
  if (chatViewport.Width() <= 0) return;
  if (!selecting && refreshGrowingAnswer()) return;
  const std::string log = tui::renderChatBaseContent(*chatContent, chatViewport.Width(), ChatExtras(), MarkdownFn());
  std::string content = log + chatExtrasText();
  if (selecting) content = applySelectionHighlight(content, selAnchor, selEnd, chatViewport.Width());
  setViewportKeepingBottom(chatViewport, content);
  noteGrowingAnswer(selecting ? 0 : log.size());
}

// After the whole content was set: where its last segment, when that is a
// growing answer or reasoning, begins and how much of it is kept.
void model::noteGrowingAnswer(size_t logBytes) {
  growing_.valid = false;
  if (logBytes == 0 || chatContent->Segments().empty()) return;
  const chatSegment& last = chatContent->Segments().back();
  const auto* stream = dynamic_cast<const growingSegmentStream*>(last.state.get());
  if (!stream || last.ansiWidth != chatViewport.Width() || last.ansi.size() > logBytes) return;
  growing_ = {true, chatContent->Generation(), chatViewport.Width(), logBytes - last.ansi.size(), stream->Kept().size()};
}

// A refresh while only the last segment grew: the answer renders what was
// added, and the viewport takes only what follows the answer's kept part.
bool model::refreshGrowingAnswer() {
  const int w = chatViewport.Width();
  if (!growing_.valid || growing_.generation != chatContent->Generation() || growing_.width != w) return false;
  chatSegment& last = chatContent->Segments().back();
  auto* stream = dynamic_cast<growingSegmentStream*>(last.state.get());
  if (!stream) return false;
  std::string rest = stream->RenderRest(last.kind, last.raw, w);
  // The transcript's cached drawing of the segment is made again in full
  // when it is next needed.
  last.ansi.clear();
  if (stream->Kept().size() < growing_.kept) {
    growing_.valid = false;
    return false;
  }
  std::string tail = stream->Kept().substr(growing_.kept);
  tail += rest;
  tail += chatExtrasText();
  const bool atBottom = chatViewport.YOffset() >= chatViewport.MaxYOffset();
  chatViewport.ReplaceFrom(growing_.start + growing_.kept, tail);
  if (atBottom) chatViewport.GotoBottom();
  growing_.kept = stream->Kept().size();
  return true;
}

term::Cmd model::onBlinkTick() {
  if (wheelStep_ == 6) cursorBlinkOff = !cursorBlinkOff;  // only VS Code's terminal blinks the drawn cursor
  if (hub && svc_.codegraphStatus) {
    std::string token = svc_.codegraphStatus();
    if (token != lastCgStatus) {
      lastCgStatus = token;
      broadcast(web::TextEvent("codegraph", token));
    }
  }
  if (streaming && plan && !plan->allFinished()) refreshViewport();
  return term::After(std::chrono::milliseconds(600), cursorBlinkTickMsg{});
}

term::Cmd model::onBackground(const term::Msg& msg, bool& handled) {
  term::Cmd dialogResult = onDialogResult(*this, msg, handled);
  if (handled) return dialogResult;
  handled = true;
  if (auto cmd = onCompactionMsg(*this, msg)) return *cmd;
  if (auto cmd = onDockerPullMsg(*this, msg)) return *cmd;
  if (const auto* b = std::any_cast<balanceMsg>(&msg)) {
    balance = balanceText(*b);
    broadcast(web::TextEvent("balance", balance));
    return {};
  }
  if (const auto* v = std::any_cast<visionCapMsg>(&msg)) {
    setVision(v->key, v->vision);
    return {};
  }
  if (const auto* s = std::any_cast<balanceSettleTickMsg>(&msg)) {
    if (s->gen == balanceGen && svc_.balanceProbe) return svc_.balanceProbe(models);
    return {};
  }
  if (const auto* u = std::any_cast<upgradeCheckResult>(&msg)) {
    auto st = applyUpgradeCheck(*u, version);
    if (!st) return {};
    latestVersion = st->LatestVersion;
    upgradeURL = st->URL;
    upgradeAvailable = st->Available;
    if (!st->Notice.empty()) appendChat("System", st->Notice);
    return {};
  }
  if (const auto* f = std::any_cast<historySaveFailedMsg>(&msg)) {
    appendChat("System", (CurrentLang() == "en" ? "Could not save this conversation's history: "
                                                : "对话历史保存失败:") + f->error);
    return {};
  }
  if (std::any_cast<copyHintClearMsg>(&msg)) {
    copyHint.clear();
    return {};
  }
  if (const auto* bg = std::any_cast<term::BackgroundColorMsg>(&msg)) {
    if (applyTheme(bg->IsDark())) {
      chatContent->InvalidateRender();
      spinner.style = term::Style().Foreground(colors().colorSpinner);
      input.cursor_style = inputCursorStyle();
      refreshViewport();
    }
    return {};
  }
  handled = false;
  return {};
}

term::Cmd model::onWeb(const term::Msg& msg, bool& handled) {
  handled = true;
  if (const auto* in = std::any_cast<webInputMsg>(&msg)) return submitUserInput(in->text);
  if (const auto* r = std::any_cast<webReviewMsg>(&msg)) {
    if (!reviewPending) return {};
    answerReview(r->approve);
    return term::Send(reviewResultMsg{});
  }
  if (const auto* a = std::any_cast<webAskAnswerMsg>(&msg)) {
    if (!askPending) return {};
    answerAsk(a->answer, "");
    return term::Send(reviewResultMsg{});
  }
  if (std::any_cast<webInterruptMsg>(&msg)) {
    if (streaming && streamCh) {
      interruptStream();
      refreshViewport();
    }
    return {};
  }
  if (webAction) {
    if (auto cmd = webAction(*this, msg)) return *cmd;
  }
  handled = false;
  return {};
}

}  // namespace mivra::tui
