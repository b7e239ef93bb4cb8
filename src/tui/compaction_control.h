#pragma once
// The session's own compaction between turns (automatic at a turn end,
// manual, after a restart), the shadow summary prepared ahead of time, and
// their result messages. Decisions run on the event-loop thread; every
// summariser call runs in a command on its own copy of the history.

#include <optional>
#include <string>
#include <vector>

#include "agent/chat_message.h"
#include "base/error.h"
#include "term/cmd.h"
#include "tui/session_model.h"

namespace mivra::tui {

// Result of an automatic, manual or restart compaction. gen and conversation
// name the history it was made for; a result for another one is discarded.
struct compressionResultMsg {
  std::string summary;
  int64_t cutIdx = 0;
  int64_t compressedTurns = 0;
  std::optional<base::Error> err;
  bool manual = false;
  int64_t reclaimedCount = 0;
  int64_t reclaimedFreed = 0;
  std::vector<agent::ChatMessage> reclaimedHistory;
  int64_t gen = 0;
  std::string conversation;
};

struct shadowResultMsg {
  std::string checkpoint;
  int64_t cut = 0;
  int64_t gen = 0;
  std::optional<base::Error> err;
};

// 16 hex digits over what a request prefix is made of (system prompt, tools, MCP servers).
std::string prefixSignature(std::string_view workspace, std::string_view skillCatalog);

// The window every decision uses: the Pro entry's, 65536 when unset.
int64_t compactCtxWin(const model& m);
// "/compact" and the panel's request: the command, or none when refused.
std::optional<term::Cmd> startManualCompaction(model& m);
// Before a turn starts: applies a stored shadow once the prefix snapshot is over an hour old.
void applyStaleShadow(model& m);
// Whether a restart compaction is due; sets the pending snapshot fields when it is.
bool detectRestartCompaction(model& m);
term::Cmd restartCompactionCmd(model& m);
// The two result messages; nullopt for any other message.
std::optional<term::Cmd> onCompactionMsg(model& m, const term::Msg& msg);
// Fills the turn-end slots (automatic compaction, shadow run) and the summariser.
void registerCompactionControl(model& m);

}  // namespace mivra::tui
