#pragma once
// Compaction: the model condenses the older part of a history into a
// structured checkpoint that then rides in the system prompt. Blocks its
// caller for up to the summary time limit; run it off the event loop.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent/chat_message.h"
#include "agent/model_entry.h"
#include "base/result.h"

namespace mivra::agent {

// Fewer than three user or assistant messages; callers recognise it by
// identity: "对话轮数不足,无需压缩".
const base::Error& ErrTooFewTurns();

struct Compression {
  std::string Summary;      // ends with a "最后模式: " line
  int64_t Cut = 0;          // the kept tail is messages[Cut:]
  int64_t FoldedTurns = 0;  // user messages among messages[:Cut]
};

// messages is the history without its leading system message. With a system
// prompt the request starts with exactly that prompt and the tool list of
// toolSpecsJSON, as the turns send them, so the endpoint's prefix cache hits;
// without one the older messages are sent as one text. W is the window of
// entry.
base::Result<Compression> RunCompression(std::string_view systemPrompt, std::string_view toolSpecsJSON,
                                         const std::vector<ChatMessage>& messages, int64_t w,
                                         const ModelEntry& entry);

// Where the kept tail starts: at least the last two user or assistant
// messages and at least W*15/100 tokens, starting at a turn boundary; 0 when
// the whole history fits in it.
int64_t compactionCut(const std::vector<ChatMessage>& messages, int64_t w);

}  // namespace mivra::agent
