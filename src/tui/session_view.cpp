// The frame: a pure reading of the state, composed from the pieces each
// renderer draws.

#include "session/session.h"
#include "tools/sandbox.h"
#include "tui/approval_box.h"
#include "tui/banner.h"
#include "tui/dialogs/dialogs.h"
#include "tui/dialogs/setup_dialog.h"
#include "tui/choice_dialogs.h"
#include "tui/footer.h"
#include "tui/frame_layout.h"
#include "tui/scrollbar.h"
#include "tui/session_model.h"
#include "tui/status_panel.h"
#include "tui/styles.h"

namespace mivra::tui {

// Copies the turn's state by value, except for the spinner, which is lent as a pointer into the
// model: the result must not outlive the model.
FooterState model::footerState() const {
  FooterState f;
  f.streaming = streaming;
  f.status = status;
  f.thinking = thinking;
  f.spinner = &spinner;
  f.activeTool = activeTool;
  f.retryNotice = retryNotice;
  f.compactingFG = compactingFG;
  f.compactingInTurn = compactingInTurn;
  f.queuedInput = queuedInput;
  f.mousePassthrough = mousePassthrough;
  f.turnStartedAt = turnStartedAt;
  f.turnElapsed = turnElapsed;
  f.turnToolCalls = turnToolCalls;
  return f;
}

std::string model::panelContent() {
  // The banner depends on the theme alone here, so it is kept and redrawn only when the dark flag,
  // 1 or 0, differs from the one it was last drawn for.
  if (const int dark = theme().dark() ? 1 : 0; dark != bannerTheme_) {
    banner_ = renderBanner(30);
    bannerTheme_ = dark;
  }
  PanelState p;
  p.banner = banner_;
  p.versionLine = versionLine(version, latestVersion, upgradeAvailable, 30);
  p.workspace = workspace;
  // Left unset without a session, and the panel then draws no ID beside the workspace title.
  if (session) p.sessionID = session->SessionID();
  p.models = &models;
  p.balance = balance;
  p.modelPin = modelPin;
  p.activeModelID = activeModelID;
  p.topic = topic;
  p.lastUsage = lastUsage;
  p.mode = std::string(agent::AgentModeName(mode));
  p.codegraphStatus = svc_.codegraphStatus ? svc_.codegraphStatus() : "idle";
  p.sandboxMode = tools::CurrentSandboxMode();
  p.workingMode = workingMode;
  p.plan = plan.get();
  p.planKind = planKind;
  // The key is built for every shown panel, the panel only when the key changes. Whatever
  // rightPanelView starts to show must also enter panelKey, or the old drawing stays on screen.
  std::string key = panelKey(p);
  if (key != panelKey_) {
    panelDrawn_ = rightPanelView(p);
    panelKey_ = std::move(key);
  }
  return panelDrawn_;
}

term::View model::View() {
  // Pieces of an answer only mark the viewport stale, so many of them between two frames cost one
  // refresh. It has to come before the viewport's text and scroll state are read below.
  if (viewportStale_) refreshViewport();
  FrameInput in;
  in.width = static_cast<int>(width);
  in.height = static_cast<int>(height);
  in.hideStatusPanel = hideStatusPanel;
  in.viewport = chatViewport.View();
  in.scroll = scrollStateOf(chatViewport);
  in.footer = statusFooterLine(footerState(), svc_.now());
  in.queued = queuedDisplayLines(queuedInput, chatWidth());
  in.input = inputView();
  in.inputCursor = input.Cursor();
  in.inputCursorStyle = input.cursor_style;
  if (!hideStatusPanel) in.panel = panelContent();
  in.copyHint = CopyHint{copyHint, static_cast<int>(copyHintX), static_cast<int>(copyHintY)};
  if (showSetup) in.dialogs.push_back(setupModalBlock(*this));
  in.palette = paletteView(in.paletteRows);
  // Dialog blocks are handed over in a fixed order: setup, tool review, choice dialogs, then the
  // rest.
  if (reviewPending) in.dialogs.push_back(reviewBlock(reviewToolName, reviewToolArgs, reviewYesNo));
  for (auto& b : choiceDialogBlocks(*this)) in.dialogs.push_back(std::move(b));
  for (auto& block : dialogBlocks(*this)) in.dialogs.push_back(std::move(block));
  // The main input's cursor shows only while that input has the focus, is in the visible half of
  // its blink, and no dialog, review or question is waiting.
  in.hideCursor = showSetup || choiceDialogOpen(*this) || reviewPending || askPending || !input.Focused() ||
                  cursorBlinkOff || dialogOpen(*this);
  // The text-entry dialogs leave the mouse to the terminal, so that its own
  // selection and right-click paste reach their inputs.
  in.mouseReporting = !mousePassthrough && !showSetup && !showMcpAdd && !showSkillAdd && !showWebConfig;
  return composeFrame(in, frameCache_);
}

}  // namespace mivra::tui
