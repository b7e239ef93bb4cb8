/*
 * Lists the stored conversations in a dialog and switches to, deletes or creates one, then
 * rebuilds the session from the store. Enter in the dialog leads to the switch or the delete,
 * depending on sessionListDelete. A change of the current conversation flushes pending history
 * saves first, then changes the store, and then calls loadCurrentConversation, which replaces the
 * in-memory state and the chat. Messages about the result are added after that load, because it
 * resets the chat.
 */
#include "tui/dialogs/conversations.h"

#include <ctime>

#include "agent/preferences.h"
#include "agent/working_mode.h"
#include "base/text.h"
#include "session/session.h"
#include "term/cut.h"
#include "term/width.h"
#include "tui/dialogs/dialog_access.h"
#include "tui/dialogs/dialog_parts.h"
#include "tui/dialogs/remote_text.h"
#include "tui/history_saver.h"
#include "tui/meta.h"
#include "tui/overlay.h"
#include "tui/session_model.h"
#include "tui/session_text.h"
#include "tui/styles.h"
#include "tui/texts.h"
#include "tui/topic_filter.h"
#include "tui/transcript.h"
#include "web/records.h"

namespace mivra::tui {

namespace {

constexpr std::string_view kSummaryHead = "## 会话摘要";

void closeSessionList(model& m) {
  m.showSessionList = false;
  m.sessionListDelete = false;
  m.input.Focus();
}

// The pointer refers into sessionConvs and is valid only until that list is refilled. It is null
// for an empty list or an index out of range.
const session::ConvInfo* chosen(const model& m) {
  if (m.sessionListIdx < 0 || m.sessionListIdx >= static_cast<int64_t>(m.sessionConvs.size())) return nullptr;
  return &m.sessionConvs[static_cast<size_t>(m.sessionListIdx)];
}

std::string titleOr(const session::ConvInfo& c) { return c.Title.empty() ? T("session.untitled") : c.Title; }

// "MM-DD HH:MM" in the zone the time was written in.
std::string shortTime(const session::Timestamp& t) {
  // Adding the offset and then formatting as UTC yields the writer's wall clock: 01:30 UTC with an
  // offset of 28800 seconds shows as 09:30.
  const std::time_t secs = static_cast<std::time_t>(t.unix_seconds + t.offset_seconds);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[16];
  // The remainders keep each field to two digits, so the 11 characters and the terminator fit buf.
  std::snprintf(buf, sizeof buf, "%02d-%02d %02d:%02d", (tm.tm_mon + 1) % 100, tm.tm_mday % 100, tm.tm_hour % 100,
                tm.tm_min % 100);
  return buf;
}

std::string sessionRow(const session::ConvInfo& c, bool cursor, int rowWidth) {
  const std::string mark = " ·" + T("session.current");
  const int markW = term::StringWidth(mark);
  const std::string prefix = cursor ? "▸ " : "  ";
  // The 12 is the 11-cell time plus at least one blank. With rowWidth 50 and a 7-cell mark, the
  // name gets 50 - 2 - 7 - 12 = 29 cells; a name that long leaves a gap of 1, a 10-cell name a gap
  // of 20.
  const std::string name = truncWidth(remoteLine(titleOr(c)), rowWidth - term::StringWidth(prefix) - markW - 12);
  const int gap = std::max(rowWidth - term::StringWidth(prefix + name) - markW - 11, 1);
  // Rows of inactive conversations carry blanks as wide as the mark, so the times line up.
  std::string row = prefix + name + std::string(static_cast<size_t>(gap), ' ') + shortTime(c.LastSeenAt) +
                    (c.Active ? mark : std::string(static_cast<size_t>(markW), ' '));
  // On narrow rows the minimum gap can push the sum past rowWidth; this cut restores the limit.
  row = term::Truncate(row, rowWidth, "");
  if (cursor) return term::Style().Foreground(15).Background(238).Bold().Render(row);
  return term::Style().Foreground(colors().colorText).Render(row);
}

}  // namespace

std::vector<agent::ChatMessage> dropStoredHead(std::vector<agent::ChatMessage> msgs, std::string& summary) {
  // The system message has to go first, since the summary is looked for only at the front.
  if (!msgs.empty() && msgs.front().Role == "system") msgs.erase(msgs.begin());
  if (!msgs.empty() && msgs.front().Role == "assistant" && msgs.front().Content.starts_with(kSummaryHead)) {
    // A summary the caller already has wins; the message is removed either way.
    if (summary.empty()) {
      std::string_view c = msgs.front().Content;
      // The extra 1 skips the line feed after the heading. If something else follows the heading,
      // the whole content is kept.
      summary = c.starts_with("## 会话摘要\n") ? std::string(c.substr(kSummaryHead.size() + 1)) : std::string(c);
    }
    msgs.erase(msgs.begin());
  }
  return msgs;
}

void openSessionListModal(model& m) {
  if (!m.session) {
    m.appendChat("System", "会话存储不可用");
    return;
  }
  m.sessionConvs = m.session->ListConversations();
  // The cursor starts on the active conversation, or on the first row if none is active.
  m.sessionListIdx = 0;
  for (size_t i = 0; i < m.sessionConvs.size(); ++i) {
    if (m.sessionConvs[i].Active) {
      m.sessionListIdx = static_cast<int64_t>(i);
      break;
    }
  }
  m.showSessionList = true;
  // The delete command sets this flag again after the call, so a plain opening always switches.
  m.sessionListDelete = false;
  m.input.Blur();
}

// Everything belonging to the previous conversation is cleared before the store is read, so one
// without a stored history starts empty instead of showing old messages.
void loadCurrentConversation(model& m) {
  m.history.clear();
  m.summary.clear();
  m.plan.reset();
  m.planKind.clear();
  m.pendingUserText.clear();
  m.topic.clear();
  m.shadowDonePct = 0;
  ++m.compactGen;
  m.chatContent->Reset();
  if (m.session) {
    m.workingMode = agent::NormalizeWorkingMode(m.session->LoadWorkingMode());
    DialogAccess::restoreModelPin(m, m.session->LoadModelPin());
    // The stored summary must be loaded before dropStoredHead runs, which takes the text from the
    // history only when this is empty.
    m.summary = m.session->LoadSummary();
    auto stored = m.session->LoadGob("history.gob");
    if (stored.ok() && !stored.value().empty()) {
      m.history = dropStoredHead(fromStored(stored.value()), m.summary);
      m.topic = lastTopicOf(m.history);
      rebuildChatFromHistory(*m.chatContent, m.history);
    }
  }
  m.refreshViewport();
  m.chatViewport.GotoBottom();
  // The broadcasts come last so that they follow the completed load.
  m.broadcastSessionLoaded();
  m.broadcastControlState();
}

void flushHistorySaves(model& m) { DialogAccess::flushHistory(m); }

// If the store refuses the switch, the loaded conversation stays as it was. Streaming is not
// checked here; submitSessionSwitch does that before calling.
base::Status switchToConversation(model& m, const std::string& id) {
  if (!m.session) return base::Error("会话存储不可用");
  DialogAccess::flushHistory(m);
  if (auto st = m.session->SwitchConversation(id); !st.ok()) return st;
  loadCurrentConversation(m);
  return {};
}

// The dialog closes on every path, also after an error. Choosing the active conversation only
// closes it.
void submitSessionSwitch(model& m) {
  const session::ConvInfo* c = chosen(m);
  if (m.streaming) {
    m.appendChat("System", T("session.streaming"));
  } else if (c && !c->Active && m.session) {
    const std::string title = titleOr(*c);
    if (auto st = switchToConversation(m, c->ID); !st.ok()) {
      m.appendChat("System", "切换失败:" + st.error().Message());
    } else {
      m.appendChat("System", fillText(T("session.switched"), {title}));
    }
  }
  closeSessionList(m);
}

void submitSessionDelete(model& m) {
  const session::ConvInfo* c = chosen(m);
  if (m.streaming) {
    m.appendChat("System", T("session.streaming"));
  } else if (c && m.session) {
    // A copy, because the title and the Active flag are still needed after the deletion and the
    // reload.
    const session::ConvInfo entry = *c;
    // Pending saves belong to the active conversation, so they must be written before it goes;
    // deleting another one needs no flush.
    if (entry.Active) DialogAccess::flushHistory(m);
    if (auto st = m.session->DeleteConversation(entry.ID); !st.ok()) {
      m.appendChat("System", T("session.delete.cant_default"));
    } else {
      if (entry.Active) {
        // The store now has another current conversation, and the session must show that one.
        loadCurrentConversation(m);
      } else {
        m.broadcastSessions();
      }
      m.appendChat("System", fillText(T("session.deleted_named"), {titleOr(entry)}));
    }
  }
  closeSessionList(m);
}

void startNewConversation(model& m) {
  if (m.streaming) {
    m.appendChat("System", T("session.streaming"));
    return;
  }
  if (!m.session) return;
  // The flush has to precede NewConversation, or the old history could be saved into the new
  // conversation.
  DialogAccess::flushHistory(m);
  auto id = m.session->NewConversation();
  if (!id.ok()) {
    m.appendChat("System", "新建对话失败:" + id.error().Message());
    return;
  }
  agent::RefreshPreferences(m.workspace);
  loadCurrentConversation(m);
  m.appendChat("System", T("session.new"));
}

void toggleThinking(model& m) {
  m.showThinking = !m.showThinking;
  const bool on = m.showThinking;
  metaUpdate([on](meta& p) { p.ShowThinking = on; });
  if (m.hub) m.broadcast(web::TextEvent("show_thinking", on ? "on" : "off"));
  m.chatContent->Open("system", T(on ? "thinking.on" : "thinking.off"));
  m.refreshViewport();
}

term::Cmd sessionListKey(model& m, const term::KeyMsg& k) {
  const std::string& n = k.name;
  // Movement keys end here even at either end of the list; keys not handled below do nothing.
  if (stepListCursor(m.sessionListIdx, m.sessionConvs.size(), n)) return {};
  if (n == "enter") {
    if (m.sessionListDelete) {
      submitSessionDelete(m);
    } else {
      submitSessionSwitch(m);
    }
  } else if (n == "esc" || n == "ctrl+c") {
    closeSessionList(m);
  }
  return {};
}

std::string sessionListModalBlock(const model& m) {
  const ColorRoles& c = colors();
  // Rows take the terminal width less 10, held to 20 to 50: width 80 gives 50, width 40 gives 30,
  // width 25 gives 20.
  const int rowWidth = std::clamp(static_cast<int>(m.width) - 10, 20, 50);
  std::string out = term::Style().Foreground(c.colorAccent).Bold().Render(
                        T(m.sessionListDelete ? "session.modal.title_delete" : "session.modal.title")) +
                    "\n\n";
  if (m.sessionConvs.empty()) out += term::Style().Foreground(c.colorMuted).Render(T("session.modal.empty")) + "\n";
  for (size_t i = 0; i < m.sessionConvs.size(); ++i) {
    out += sessionRow(m.sessionConvs[i], static_cast<int64_t>(i) == m.sessionListIdx, rowWidth) + "\n";
  }
  out += "\n" + term::Style().Foreground(c.colorMuted).Render(
                    T(m.sessionListDelete ? "session.modal.footer_delete" : "session.modal.footer"));
  return wrapModal(out, 56, static_cast<int>(m.width));
}

}  // namespace mivra::tui
