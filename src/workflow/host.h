#pragma once
// The host side of one run: its shared counters and the seven host
// functions the prelude wraps. Internal to the workflow component; everything
// here is used on the run's script thread except where runBatch says so.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <quickjs.h>

#include "base/context.h"
#include "workflow/runtime.h"

namespace mivra::workflow {

struct RunState {
  base::Context ctx = base::Context::Background();
  const RunOptions* opts = nullptr;
  int64_t counter = 0;  // the next call's sequence number
  int64_t limit = kDefaultMaxAgents;
  int concurrency = kDefaultConcurrency;
};

// Installs __agentSync, __agentBatch, __workflow, __log, __phase,
// __budgetTotal and __budgetSpent as globals over st (kept as the context's
// opaque pointer).
void bindPrimitives(JSContext* ctx, RunState* st);

// Runs the payloads as sequence numbers firstSeq, firstSeq+1, ... on one
// worker each, at most st.concurrency past the result store at a time, and
// returns the JSON list of their outcomes in payload order. Never touches the
// engine; returns when every worker has ended.
std::string runBatch(const RunState& st, int64_t firstSeq, const std::vector<std::string>& payloads);

// The host's readers of what the prelude hands over as JSON text (lone
// surrogates become U+FFFD, nesting past the limit fails): the payloads of a
// batch, a list of texts; and a child workflow's arguments, none for an empty
// text, null or text that does not decode.
base::Result<std::vector<std::string>> parseBatchPayloads(std::string_view list);
base::Result<std::optional<nlohmann::json>> parseChildArgs(std::string_view text);

// The script-visible API, evaluated before the workflow's module.
extern const char* const kPrelude;
inline constexpr const char* kPreludeName = "mivra-workflow-prelude.js";

}  // namespace mivra::workflow
