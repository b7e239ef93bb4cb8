// Background results, ticks, the web panel's actions, the window size and
// the transcript's refresh.

#include "base/text.h"
#include "session/session.h"
#include "term/ansi.h"
#include "term/markdown.h"
#include "tui/plan_view.h"
#include "tui/meta.h"
#include "tui/segment_render.h"
#include "tui/session_model.h"
#include "tui/session_text.h"
#include "tui/styles.h"
#include "tui/texts.h"
#include "web/records.h"

namespace mivra::tui {

namespace {

web::Event textEvent(std::string kind, std::string text) {
  web::Event ev;
  ev.Kind = std::move(kind);
  ev.Text = std::move(text);
  return ev;
}

}  // namespace

int model::panelWidth() const {
  if (hideStatusPanel) return 0;
  return static_cast<int>(std::min<int64_t>(width / 2, 32));
}

int model::chatWidth() const { return static_cast<int>(std::max<int64_t>(width - panelWidth() - 1, 1)); }

void model::layoutWidgets() {
  chatViewport.SetSize(chatWidth(), static_cast<int>(std::max<int64_t>(height - 5, 1)));
  input.SetWidth(std::max(chatWidth() - 2, 1));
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

std::string model::renderChatBaseContent(int w) {
  auto markdown = [this](std::string_view md, int width) { return renderMarkdown(md, width); };
  std::string out = chatContent->Render(w, [&](std::string_view raw, std::string_view kind, int width) {
    return renderSegment(kind, raw, width, markdown);
  });
  if (streaming && plan && !plan->allFinished()) out += "\n" + indentBlock(renderPlanForChat(plan.get(), svc_.now()), "  ");
  if (askPending) out += "\n" + askUserBlock(askQuestions, askSelected, askQIdx, askOptIdx, askWarn, w);
  return out;
}

std::string model::renderMarkdown(std::string_view text, int w) {
  if (w <= 0 || text.empty()) return std::string(text);
  // Escapes from outside never reach the terminal; a backslash before a
  // period survives the Markdown renderer through a private-use stand-in.
  std::string clean = base::ReplaceAll(term::Strip(text), "\\.", "\uE000.");
  const term::MarkdownStyle style = theme().dark() ? term::MarkdownStyle::Dark() : term::MarkdownStyle::Light();
  std::string out = base::ReplaceAll(term::RenderMarkdown(clean, w, style), "\uE000", "\\");
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void model::refreshViewport() {
  if (chatViewport.Width() <= 0) return;
  const bool atBottom = chatViewport.AtBottom();
  chatViewport.SetContent(renderChatBaseContent(chatViewport.Width()));
  if (atBottom) chatViewport.GotoBottom();
  frameDirty_ = true;
}

term::Cmd model::onBlinkTick() {
  if (wheelStep_ == 6) cursorBlinkOff = !cursorBlinkOff;  // only VS Code's terminal blinks the drawn cursor
  if (hub && svc_.codegraphStatus) {
    std::string token = svc_.codegraphStatus();
    if (token != lastCgStatus) {
      lastCgStatus = token;
      broadcast(textEvent("codegraph", token));
    }
  }
  if (streaming && plan && !plan->allFinished()) refreshViewport();
  return term::After(std::chrono::milliseconds(600), cursorBlinkTickMsg{});
}

term::Cmd model::onBackground(const term::Msg& msg, bool& handled) {
  handled = true;
  if (const auto* b = std::any_cast<balanceMsg>(&msg)) {
    balance = b->supported ? b->display : "-";
    broadcast(textEvent("balance", balance));
    return {};
  }
  if (const auto* v = std::any_cast<visionCapMsg>(&msg)) {
    visionByModel[v->key] = v->vision;
    return {};
  }
  if (const auto* s = std::any_cast<balanceSettleTickMsg>(&msg)) {
    if (s->gen == balanceGen && svc_.balanceProbe) return svc_.balanceProbe(models);
    return {};
  }
  if (const auto* u = std::any_cast<upgradeCheckResult>(&msg)) {
    if (!u->Err.empty() || u->LatestVersion.empty()) return {};
    latestVersion = u->LatestVersion;
    upgradeURL = u->URL;
    upgradeAvailable = svc_.versionNewer && svc_.versionNewer(u->LatestVersion, version);
    if (upgradeAvailable) {
      appendChat("System", fillText(T("upgrade.available"),
                                    {version.empty() ? "dev" : version, u->LatestVersion, "mivra upgrade"}));
    }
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
    answerAsk(a->answer, false, false);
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
