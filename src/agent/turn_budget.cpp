// Keeping the turn's prompt inside the context window: reclaiming old tool
// output and compacting the history between requests.

#include <algorithm>

#include "agent/compact.h"
#include "agent/turn_worker.h"

namespace mivra::agent {

void TurnWorker::reclaim() {
  const int64_t w = window();
  if (w <= 0 || history_.empty()) return;
  const int64_t h = EstimateHistoryTokens(history_);
  if (std::max(h, lastPromptTokens_) < CompactTriggerTokens(w)) return;
  const Reclaimed freed = reclaimToolOutputs(history_, w);
  if (freed.count <= 0) return;
  send(ContextReclaimedMsg{freed.count, freed.tokens, h + specsTokens_ - freed.tokens});
  sendHistory();
}

}  // namespace mivra::agent
