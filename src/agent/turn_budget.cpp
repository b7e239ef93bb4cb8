// Keeping the turn's prompt inside the context window: reclaiming old tool
// output and compacting the history between requests.

#include <algorithm>

#include "agent/compact.h"
#include "agent/compaction.h"
#include "agent/preferences.h"
#include "agent/turn_worker.h"

namespace mivra::agent {

namespace {

// Iterations to wait after a failed compaction: the fourth one after it may
// try again.
constexpr int kCompactRetryPause = 4;

}  // namespace

int64_t TurnWorker::specsTokens() {
  // Computed on first use and then kept, which holds as long as specsJSON_ does not change after
  // start() has set it.
  if (!specsTokens_) specsTokens_ = EstTokens(specsJSON_);
  return *specsTokens_;
}

void TurnWorker::reclaim() {
  const int64_t w = window();
  if (w <= 0 || history_.empty()) return;
  const int64_t trigger = CompactTriggerTokens(w);
  // Tries the bound first, so that the estimate below is made only when the history may really
  // have reached the trigger.
  if (std::max(HistoryTokensBound(history_), lastPromptTokens_) < trigger) return;
  const int64_t h = EstimateHistoryTokens(history_);
  if (std::max(h, lastPromptTokens_) < trigger) return;
  const Reclaimed freed = reclaimToolOutputs(history_, w);
  if (freed.count <= 0) return;
  // The size reported is the estimate taken before reclaiming, plus the tool list, minus what was
  // freed. lastPromptTokens_ stays as it was, so compact(), called next, still judges by the last
  // reported prompt.
  send(ContextReclaimedMsg{freed.count, freed.tokens, h + specsTokens() - freed.tokens});
  sendHistory();
}

void TurnWorker::compact() {
  const int64_t w = window();
  if (w <= 0 || compactOff_ || compactPause_ > 0 || lastPromptTokens_ < CompactTriggerTokens(w)) return;
  // Compaction replaces the system message at the front, so a history without one is left alone.
  if (history_.empty() || history_.front().Role != "system") return;
  send(CompactingMsg{});
  const std::vector<ChatMessage> body(history_.begin() + 1, history_.end());
  base::Result<Compression> done = RunCompression(history_.front().Content, specsJSON_, body, w, entry_);
  if (!done.ok()) {
    // Too few turns is taken as final and turns compaction off; other errors only pause it.
    const bool final = done.error().Is(ErrTooFewTurns());
    send(CompactFailedMsg{done.error().Message(), !final});
    if (final) {
      compactOff_ = true;
    } else {
      compactPause_ = kCompactRetryPause;
    }
    return;
  }
  checkpoint_ = done->Summary;
  std::vector<ChatMessage> kept = CutHistory(body, done->Cut);
  const int64_t estimate = EstimatePromptTokens(cwd_, opts_.SkillCatalog, checkpoint_, kept);
  // The system prompt is rebuilt because it carries the new summary, which stands in for the turns
  // cut from kept.
  kept.insert(kept.begin(), {.Role = "system", .Content = BuildSystemPrompt(cwd_, opts_.SkillCatalog, checkpoint_)});
  history_ = std::move(kept);
  send(CompactedMsg{done->Summary, done->FoldedTurns, Snapshot(history_), estimate});
  // If the result still reaches the trigger, another round would hardly help, so compaction is not
  // tried again.
  if (estimate >= CompactTriggerTokens(w)) compactOff_ = true;
  // The old count describes a history that is gone; zero holds compaction back until a request
  // reports new usage.
  lastPromptTokens_ = 0;
}

}  // namespace mivra::agent
