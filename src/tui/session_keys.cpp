// Keys, mouse and paste: one fixed order of owners, the first that is
// showing takes the key; what the main keys do not bind reaches the input.

#include "base/text.h"
#include "tui/approval_box.h"
#include "tui/composer.h"
#include "tui/dialogs/dialogs.h"
#include "tui/palette.h"
#include "tui/choice_dialogs.h"
#include "tui/commands.h"
#include "tui/scrollbar.h"
#include "tui/session_model.h"
#include "tui/texts.h"
#include "web/records.h"

namespace mivra::tui {

namespace {

// Decides what each key, paste or mouse event does, and reports through passOn when a key is bound
// to nothing here. Handlers run on the loop thread and return a command, often an empty one, so an
// empty command does not mean the event was ignored. Approvals and questions are answered over the
// turn's own channel, which is dropped at once, and a reviewResultMsg follows. Double presses of
// esc and ctrl+c are told by the time kept from the first press.
bool isScrollKey(std::string_view k) {
  return k == "home" || k == "end" || k == "pgup" || k == "pgdown" || k == "pageup" || k == "pagedown" ||
         k == "ctrl+u" || k == "ctrl+d";
}

}  // namespace

// The zero time means no first press, which is how callers disarm a pair. A second press 1.0 s
// after the first still counts; one after 1.2 s does not.
bool model::withinDoublePress(WallClock::time_point first, WallClock::time_point now) const {
  if (first == WallClock::time_point{}) return false;
  return now - first <= std::chrono::seconds(1);
}

term::Cmd model::onKey(const term::KeyMsg& k, bool& passOn) {
  passOn = false;
  bool dialogTook = false;
  // Setup takes every key; then the choice dialogs, then the other dialogs.
  if (showSetup) return dialogKey(*this, k, dialogTook);
  // The optional separates taken from not taken: an empty command inside it still ends the
  // routing. dialogKey reports the same through dialogTook.
  if (auto cmd = choiceDialogKey(*this, k)) return *cmd;
  term::Cmd dialogCmd = dialogKey(*this, k, dialogTook);
  if (dialogTook) return dialogCmd;
  if (askPending) return askKey(k);
  if (reviewPending) return approvalKey(k);
  // The palette and then the "@" picker take their keys; the rest go on.
  bool goesOn = false;
  if (term::Cmd cmd = paletteKey(k, goesOn); !goesOn) return cmd;
  // goesOn is already true here, so mentionKey has to write false for a key it takes; otherwise
  // its command is dropped and mainKey acts on the key too.
  if (term::Cmd cmd = mentionKey(k, goesOn); !goesOn) return cmd;
  return mainKey(k, passOn);
}

term::Cmd model::scrollKey(const term::KeyMsg& k) {
  const std::string& n = k.name;
  if (n == "home") chatViewport.GotoTop();
  else if (n == "end") chatViewport.GotoBottom();
  else if (n == "pgup" || n == "pageup") chatViewport.PageUp();
  else if (n == "pgdown" || n == "pagedown") chatViewport.PageDown();
  else if (n == "ctrl+u") chatViewport.HalfPageUp();
  else if (n == "ctrl+d") chatViewport.HalfPageDown();
  return {};
}

term::Cmd model::approvalKey(const term::KeyMsg& k) {
  const ReviewKeyOutcome out = reviewKey(reviewYesNo, k.name);
  reviewYesNo = out.yesNo;
  if (out.answer) {
    answerReview(*out.answer);
    return term::Send(reviewResultMsg{});
  }
  if (out.refresh) refreshViewport();
  return {};
}

term::Cmd model::askKey(const term::KeyMsg& k) {
  // The qualifier is needed: inside the class, plain askKey would name this method.
  AskKeyOutcome out = tui::askKey(ask, k.name);
  switch (out.kind) {
    case AskKeyOutcome::Kind::kIgnored: return {};
    case AskKeyOutcome::Kind::kScroll: return scrollKey(k);
    case AskKeyOutcome::Kind::kRefresh: refreshViewport(); return {};
    case AskKeyOutcome::Kind::kWarn: {
      refreshViewport();
      // A running chain of ticks is left alone, as in spinnerTicks; a second one would run beside
      // it.
      if (spinnerTicking_) return {};
      spinnerTicking_ = true;
      return spinner.Tick();
    }
    case AskKeyOutcome::Kind::kClose:
      answerAsk(out.answer, out.record);
      return term::Send(reviewResultMsg{});
  }
  return {};
}

// Serves both the keyboard and the web panel. Once reviewPending is cleared, a late answer from
// the other side finds nothing to resolve, since onKey and onWeb check it first.
void model::answerReview(bool yes) {
  if (reviewCh) (void)reviewCh->TrySend(yes);
  reviewCh.reset();
  reviewPending = false;
  broadcast(web::TextEvent("review_resolved"));
  refreshViewport();
}

void model::answerAsk(const std::string& answer, const std::string& record) {
  // The panel's answers come with an empty record and so leave no line in the transcript from
  // here.
  if (!record.empty()) chatContent->Open("system", record);
  if (askCh) (void)askCh->TrySend(answer);
  askCh.reset();
  askPending = false;
  ask.askWarn = false;
  broadcast(web::TextEvent("ask_resolved"));
  refreshViewport();
}

term::Cmd model::mainKey(const term::KeyMsg& k, bool& passOn) {
  const std::string& n = k.name;
  // Any key ends an input selection. Esc does nothing more, so it does not count as the first
  // press of an interrupt.
  if (inputSelecting) {
    inputSelecting = false;
    if (n == "esc") return {};
  }
  if (n == "enter") return enterKey();
  if (n == "ctrl+j") {
    if (!streaming) {
      input.InsertString("\n");
      input.SetHeight(3);
    }
    return {};
  }
  if (n == "esc") return escKey();
  if (n == "ctrl+c") return ctrlCKey();
  if (isScrollKey(n)) return scrollKey(k);
  if (n == "ctrl+b") {
    toggleStatusPanel();
    return {};
  }
  // Up, down and ctrl+v are bound only when the call reports success; otherwise they fall through
  // to passOn.
  if ((n == "up" || n == "down") && historyKey(n)) return {};
  if (n == "ctrl+v" && attachClipboardImage()) return {};
  if (n == "f2") {
    toggleMousePassthrough();
    return {};
  }
  passOn = true;
  return {};
}

term::Cmd model::enterKey() {
  std::string text(base::TrimSpace(input.Value()));
  if (isBusy()) {
    // A refused input stays in the box.
    if (!text.empty() && queueInput(text)) {
      pushInputHistory(text);
      input.Reset();
      refreshViewport();
    }
    return {};
  }
  if (text.empty() && attachedImagePaths.empty()) return {};
  // A command that still lacks its argument is not sent: its name goes back into the box with a
  // space after it, ready for typing.
  if (auto bare = bareSlashNeedsArg(text)) {
    input.SetValue(*bare + " ");
    return {};
  }
  input.Reset();
  pushInputHistory(text);
  return submitUserInput(text);
}

term::Cmd model::escKey() {
  if (cancelDockerPull(*this)) return {};
  if (!(streaming && streamCh)) return {};
  const auto now = svc_.now();
  if (withinDoublePress(lastEscAt, now)) {
    // Disarmed, so a third quick press starts a new pair.
    lastEscAt = {};
    interruptStream();
    // The interrupted text returns only to an empty box, so a draft typed meanwhile is kept.
    if (base::TrimSpace(input.Value()).empty() && !pendingInputOriginal.empty()) input.SetValue(pendingInputOriginal);
  } else {
    lastEscAt = now;
    appendChat("System", T("misc.esc_again_to_interrupt"));
  }
  refreshViewport();
  return {};
}

term::Cmd model::ctrlCKey() {
  if (!base::TrimSpace(input.Value()).empty() || !attachedImagePaths.empty()) {
    input.Reset();
    attachedImagePaths.clear();
    inputSelecting = false;
    // Clearing a draft does not count towards quitting: with text in the box it takes three
    // presses, one to clear, one to warn and one to quit.
    lastCtrlCAt = {};
    input.SetHeight(3);
    return {};
  }
  const auto now = svc_.now();
  if (withinDoublePress(lastCtrlCAt, now)) {
    abandonTurn();
    return term::Quit();
  }
  lastCtrlCAt = now;
  // Unlike esc, the first press already interrupts the turn.
  if (streaming) interruptStream();
  appendChat("System", T("misc.ctrlc_again_to_quit"));
  return {};
}

void model::pushInputHistory(const std::string& text) {
  // Only neighbours are compared: A, A is stored once, but A, B, A keeps all three.
  if (!text.empty() && (inputHistory.empty() || inputHistory.back() != text)) inputHistory.push_back(text);
  if (inputHistory.size() > kInputHistoryMax) {
    inputHistory.erase(inputHistory.begin(), inputHistory.end() - static_cast<std::ptrdiff_t>(kInputHistoryMax));
  }
  inputHistoryIndex = -1;
  inputDraft.clear();
}

term::Cmd model::defaultInput(const term::Msg& msg) {
  const std::string before = input.Value();
  input.Update(msg);
  const bool isKey = std::any_cast<term::KeyMsg>(&msg) != nullptr;
  if (isKey) cursorBlinkOff = false;
  // After the update, since it has to see the edited text.
  syncFileMention();
  // An edit before wide characters shifts them; a full repaint draws them cleanly.
  if (isKey && input.Value() != before && inputWideMidLine()) return term::ClearScreen();
  return {};
}

term::Cmd model::onPaste(const term::PasteMsg& p) {
  if (dialogPaste(*this, p.text)) return {};
  if (p.text.empty()) {
    inputSelecting = false;
    attachClipboardImage();
    return {};
  }
  return insertPastedText(p.text);
}

term::Cmd model::onMouse(const term::MouseMsg& m) {
  if (dialogHoldsMouse(*this)) return {};
  const int chatW = chatWidth();
  const int viewH = chatViewport.Height();
  if (m.IsWheel()) {
    selecting = false;
    // With a viewport 20 rows high, rows 0 to 20 scroll the transcript and row 21 onwards moves
    // the input's cursor. The key goes straight to the input, bypassing the history recall of
    // mainKey.
    if (m.y > viewH) {
      input.Update(term::KeyMsg{m.button == term::MouseButton::kWheelUp ? "up" : "down", ""});
      return {};
    }
    if (m.button == term::MouseButton::kWheelUp) chatViewport.LineUp(wheelStep_);
    if (m.button == term::MouseButton::kWheelDown) chatViewport.LineDown(wheelStep_);
    return {};
  }
  if (m.button == term::MouseButton::kRight && m.action == term::MouseAction::kPress) {
    if (!inInputArea(m.x, m.y) || !svc_.readClipboardText) return {};
    auto text = svc_.readClipboardText();
    if (text.ok() && !text.value().empty()) return insertPastedText(text.value());
    return {};
  }
  if (m.button == term::MouseButton::kLeft && m.action == term::MouseAction::kPress) {
    // Text fills columns 0 to chatW - 1, so column chatW is the scrollbar; it is tested before a
    // selection can start.
    if (m.x == chatW && m.y >= 0 && m.y < viewH) {
      scrollbarDragging = true;
      scrollChatToTrackRow(m.y, viewH);
      return {};
    }
    return selectionPress(m.x, m.y);
  }
  // Only the row matters once a drag has begun, so the pointer may leave the scrollbar's column.
  if (m.action == term::MouseAction::kMotion && scrollbarDragging) {
    scrollChatToTrackRow(m.y, viewH);
    return {};
  }
  if (m.action == term::MouseAction::kMotion) {
    selectionMotion(m.x, m.y);
    return {};
  }
  if (m.action == term::MouseAction::kRelease) {
    if (scrollbarDragging) {
      scrollbarDragging = false;
      return {};
    }
    return selectionRelease(m.x, m.y);
  }
  return {};
}

bool model::inInputArea(int x, int y) const {
  // At height 30 this is rows 25 to 29; at height 4 the floor of 1 leaves rows 1 to 3. The status
  // panel's columns are excluded.
  return y >= std::max<int64_t>(height - 5, 1) && y < height && x >= 0 && x < chatWidth();
}

void model::scrollChatToTrackRow(int row, int trackHeight) {
  const ScrollState st = scrollStateOf(chatViewport);
  if (auto off = scrollOffsetForTrackRow(st, row, trackHeight)) chatViewport.SetYOffset(*off);
}

}  // namespace mivra::tui
