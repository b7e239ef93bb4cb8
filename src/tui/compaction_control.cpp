// Compaction between turns and the shadow summary. A result is applied only
// to the history it was made for: the generation (raised by every applied
// compaction, an undo and a conversation load) and the conversation id must
// both still match.

#include "agent/compact.h"
#include "agent/preferences.h"
#include "base/text.h"
#include "session/session.h"
#include "tui/commands.h"
#include "tui/commands_events.h"
#include "tui/compaction_control.h"
#include "tui/session_text.h"
#include "tui/status_panel.h"

namespace mivra::tui {

namespace {

// Percentages of the context window, in rising order; shadowRun relies on that order to end on the
// highest one reached.
constexpr int64_t kShadowThresholds[] = {30, 45, 60};
constexpr auto kHour = std::chrono::seconds(3600);

bool eligible(const model& m) { return m.session && !m.models.Pro.Model.empty() && !m.compacting; }

// The summary is made by Flash only when the saved prefix was sent to the Flash model; an empty or
// unknown name falls to Pro.
const agent::ModelEntry& summariserEntry(const model& m, const std::string& snapshotModel) {
  if (!snapshotModel.empty() && snapshotModel == m.models.Flash.Model) return m.models.Flash;
  return m.models.Pro;
}

std::string currentConversation(const model& m) { return m.session ? m.session->CurrentConversation() : ""; }

// Everything a summariser run needs, held by value, so the command never reads the model while the
// event loop changes it.
struct Job {
  model::CompressionRunner run;
  std::string sys, tools;
  std::vector<agent::ChatMessage> history;
  int64_t w = 0;
  agent::ModelEntry entry;
  int64_t gen = 0;
  std::string conversation;
};

// Copies the history together with its generation and conversation id in one step on the event
// loop, so the result can later be matched to exactly this history.
Job jobFor(const model& m, const std::string& snapModel, std::string sys, std::string tools) {
  return Job{m.runCompression, std::move(sys), std::move(tools), m.history, compactCtxWin(m),
             summariserEntry(m, snapModel), m.compactGen, currentConversation(m)};
}

// The summariser's run as a command; a failed manual run falls back to
// reclaiming old tool outputs.
term::Cmd compressionCmd(Job job, bool manual) {
  return term::Cmd([job = std::move(job), manual]() mutable -> term::Msg {
    compressionResultMsg r;
    r.manual = manual;
    r.gen = job.gen;
    r.conversation = job.conversation;
    auto res = job.run(job.sys, job.tools, job.history, job.w, job.entry);
    if (res.ok()) {
      r.summary = res.value().Summary;
      r.cutIdx = res.value().Cut;
      r.compressedTurns = res.value().FoldedTurns;
      return r;
    }
    r.err = res.error();
    if (manual) {
      const agent::Reclaimed rec = agent::reclaimToolOutputs(job.history, job.w);
      // The live history is not touched from here. The reduced copy travels back in the message,
      // and only when at least one output was reclaimed.
      if (rec.count > 0) {
        r.reclaimedCount = rec.count;
        r.reclaimedFreed = rec.tokens;
        r.reclaimedHistory = std::move(job.history);
      }
    }
    return r;
  });
}

term::Cmd compactCmd(model& m, bool manual) {
  session::PrefixSnapshot snap = m.session ? m.session->LoadPrefixSnapshot() : session::PrefixSnapshot{};
  return compressionCmd(jobFor(m, snap.model, snap.system_prompt, snap.tools_json), manual);
}

// The transcript gets the segment with its markup, the web panel the plain note.
void showNotice(model& m, const std::string& segment, const std::string& note) {
  m.chatContent->Open("system", segment);
  m.refreshViewport();
  broadcastText(m, "notice", note);
}

// Adjusts the last known usage after the history shrank. With onlyWhenBelow, 90000 recorded tokens
// drop to an estimate of 40000 but are kept against one of 95000 or 0. The cache hits counted for
// the earlier prompt are cleared with it.
void lowerUsageTo(model& m, int64_t estimate, bool onlyWhenBelow) {
  if (!m.lastUsage) return;
  if (onlyWhenBelow && !(estimate > 0 && estimate < m.lastUsage->PromptTokens)) return;
  m.lastUsage->PromptTokens = estimate;
  m.lastUsage->PromptCacheHitTokens = 0;
}

int64_t estimatePromptTokens(const model& m) {
  return agent::EstimatePromptTokens(m.workspace, m.skillCatalog, m.summary, m.history);
}

void applyFailure(model& m, const compressionResultMsg& r) {
  const std::string why = r.err->Message();
  // An unequal length means the live history gained or lost messages during the run, and replacing
  // it would lose that change. The result is then reported as a skipped compaction.
  if (r.reclaimedCount > 0 && r.reclaimedHistory.size() == m.history.size()) {
    m.history = r.reclaimedHistory;
    lowerUsageTo(m, estimatePromptTokens(m), true);
    m.saveHistoryNow();
    const std::string note = fillText("无法压缩(%s),已改回收 %d 处旧工具输出（约 %s tok）",
                                      {why, std::to_string(r.reclaimedCount), formatTokenCount(r.reclaimedFreed)});
    showNotice(m, "**" + note + "**", note);
  } else if (r.manual) {
    showNotice(m, "**压缩跳过**:" + why, "压缩跳过:" + why);
  }
}

// The caller has already checked the generation, the conversation and the range of cutIdx. Summary
// and history must both be replaced before the token estimate, which reads them.
void applyCompaction(model& m, const compressionResultMsg& r) {
  m.summary = r.summary;
  agent::RefreshPreferences(m.workspace);
  std::vector<agent::ChatMessage> kept = agent::CutHistory(m.history, r.cutIdx);
  // The cut can remove the messages that told the model about its pin, so they are put back at the
  // front.
  if (m.modelPin == "flash" || m.modelPin == "pro") {
    auto pair = modelLockPair(m.modelPin);
    kept.insert(kept.begin(), pair.begin(), pair.end());
  }
  m.history = std::move(kept);
  if (m.session) {
    (void)m.session->SaveSummary(m.summary);
    // A stored shadow was cut from the old history, and its index no longer fits the new one.
    m.session->ClearShadow();
  }
  // Makes any result still under way for the old history stale. Resetting shadowDonePct lets the
  // shadow thresholds fire again as the shorter history grows.
  ++m.compactGen;
  m.shadowDonePct = 0;
  m.saveHistoryNow();
  if (m.lastUsage) lowerUsageTo(m, estimatePromptTokens(m), false);
  const std::string note = compactDoneNote(false, r.compressedTurns);
  showNotice(m, "**" + note + "**", note);
}

term::Cmd onCompressionResult(model& m, const compressionResultMsg& r) {
  // Lowered before any test, so that a stale or failed result cannot block the next compaction.
  m.compacting = false;
  m.compactingFG = false;
  const bool stale = r.gen != m.compactGen || r.conversation != currentConversation(m);
  // A success that is stale or whose cut lies outside the history is dropped, with a notice only
  // if the user asked for it. A stale failure is dropped silently further down.
  if (!r.err && (stale || r.cutIdx < 0 || r.cutIdx > static_cast<int64_t>(m.history.size()))) {
    if (r.manual) {
      showNotice(m, "**压缩结果已过期(期间历史被改动),本次跳过 —— 可再敲一次 /compact**",
                 "压缩结果已过期(期间历史被改动),本次跳过 —— 可再敲一次 /compact");
    }
  } else if (r.err) {
    if (!stale) applyFailure(m, r);
  } else {
    applyCompaction(m, r);
  }
  // Taken on every path, so queued input is released even when the compaction came to nothing.
  return m.popQueuedInput().first;
}

// Only stores the checkpoint; the conversation itself changes later, in applyStaleShadow. The
// threshold stays marked as done even when the result is dropped here.
term::Cmd onShadowResult(model& m, const shadowResultMsg& r) {
  m.shadowing = false;
  if (r.err || r.gen != m.compactGen || r.cut <= 0 || static_cast<int64_t>(m.history.size()) < r.cut || !m.session) {
    return {};
  }
  m.session->SaveShadow(r.checkpoint, r.cut);
  return {};
}

// nullopt tells the caller that no compaction is starting. Otherwise the flags go up before the
// command runs, so a second one is refused meanwhile.
std::optional<term::Cmd> autoCompaction(model& m, int64_t w) {
  if (!eligible(m) || m.lastPromptTokens() < agent::CompactTriggerTokens(w)) return std::nullopt;
  m.compacting = true;
  m.compactingFG = true;
  return term::Batch({compactCmd(m, false), m.spinnerTicks()});
}

term::Cmd shadowRun(model& m, int64_t w) {
  if (!eligible(m) || m.shadowing || w <= 0) return {};
  const int64_t pct = m.lastPromptTokens() * 100 / w;
  int64_t target = 0;
  for (int64_t p : kShadowThresholds) {
    // The last match wins, so skipped thresholds are not made up for. With a window of 200000 and
    // 100000 tokens, pct is 50 and target 45; the next run waits for 60.
    if (m.shadowDonePct < p && pct >= p) target = p;
  }
  if (target == 0) return {};
  session::PrefixSnapshot snap = m.session->LoadPrefixSnapshot();
  Job job = jobFor(m, snap.model, snap.system_prompt, snap.tools_json);
  // Uses the window passed in by the caller, in place of the one jobFor took from the Pro entry.
  job.w = w;
  m.shadowDonePct = target;
  m.shadowing = true;
  return term::Cmd([job = std::move(job)]() -> term::Msg {
    shadowResultMsg r;
    r.gen = job.gen;
    auto res = job.run(job.sys, job.tools, job.history, job.w, job.entry);
    if (!res.ok()) {
      r.err = res.error();
      return r;
    }
    r.checkpoint = res.value().Summary;
    r.cut = res.value().Cut;
    return r;
  });
}

}  // namespace

int64_t compactCtxWin(const model& m) {
  return m.models.Pro.ContextWindow > 0 ? m.models.Pro.ContextWindow : 65536;
}

std::optional<term::Cmd> startManualCompaction(model& m) {
  if (!m.session || m.models.Pro.Model.empty()) {
    m.appendChat("System", "无可用会话或 Pro 模型,无法压缩");
    return std::nullopt;
  }
  if (m.compacting) {
    m.appendChat("System", "压缩正在进行中,请稍候");
    return std::nullopt;
  }
  // The running turn owns the history until it ends; a summary cut from
  // under it would be written over by its final history.
  if (m.streaming) {
    m.appendChat("System", "回合进行中,请在回合结束后再压缩");
    return std::nullopt;
  }
  m.compacting = true;
  m.compactingFG = true;
  m.appendChat("System", "正在压缩会话历史…");
  return term::Batch({compactCmd(m, true), m.spinnerTicks()});
}

void applyStaleShadow(model& m) {
  if (!m.session || m.history.empty()) return;
  const auto at = m.session->PrefixSnapshotTime();
  // Without a snapshot time there is no age to judge, and an age of exactly one hour still counts
  // as recent.
  if (!at || m.services().now() - *at <= kHour) return;
  auto [text, cut] = m.session->LoadShadow();
  // A text equal to the current summary is already in force, and a history shorter than the cut is
  // not the one the shadow was made from.
  if (text.empty() || text == m.summary || cut <= 0 || static_cast<int64_t>(m.history.size()) < cut) return;
  m.summary = text;
  m.history = agent::CutHistory(m.history, cut);
  (void)m.session->SaveSummary(text);
  m.saveHistoryNow();
  // Cleared after use so that the same cut is not applied to the shortened history again.
  m.session->ClearShadow();
}

bool detectRestartCompaction(model& m) {
  if (!m.session || m.models.Pro.Model.empty()) return false;
  const session::PrefixSnapshot snap = m.session->LoadPrefixSnapshot();
  if (snap.signature.empty() || snap.system_prompt.empty()) return false;
  // An equal signature means the next request starts with the same prefix, so the restart changed
  // nothing that calls for a compaction.
  if (prefixSignature(m.workspace, m.skillCatalog) == snap.signature) return false;
  const auto at = m.session->PrefixSnapshotTime();
  if (!at || m.services().now() - *at > kHour) return false;
  const int64_t w = compactCtxWin(m);
  int64_t size = 0;
  for (const auto& msg : m.history) size += agent::MsgTokens(msg);
  // Small histories are left alone. For a window of 65536, 15 percent is 9830 in whole numbers, so
  // the history needs at least 19660 tokens.
  if (size < 2 * (w * 15 / 100)) return false;
  // The old prefix is kept aside for restartCompactionCmd. Raising compacting already here keeps
  // other compactions out until that command has run.
  m.pendingCompactModel = snap.model;
  m.pendingCompactSys = snap.system_prompt;
  m.pendingCompactTools = snap.tools_json;
  m.compacting = true;
  return true;
}

// Valid only after detectRestartCompaction returned true, which fills the pending fields. As it is
// not a manual run, a failure neither reclaims tool outputs nor shows a notice.
term::Cmd restartCompactionCmd(model& m) {
  return compressionCmd(jobFor(m, m.pendingCompactModel, m.pendingCompactSys, m.pendingCompactTools), false);
}

std::optional<term::Cmd> onCompactionMsg(model& m, const term::Msg& msg) {
  if (const auto* r = std::any_cast<compressionResultMsg>(&msg)) return onCompressionResult(m, *r);
  if (const auto* s = std::any_cast<shadowResultMsg>(&msg)) return onShadowResult(m, *s);
  return std::nullopt;
}

void registerCompactionControl(model& m) {
  // A summariser set beforehand is kept; the two turn-end slots are always overwritten.
  if (!m.runCompression) m.runCompression = agent::RunCompression;
  m.autoCompaction = autoCompaction;
  m.shadowRun = shadowRun;
}

}  // namespace mivra::tui
