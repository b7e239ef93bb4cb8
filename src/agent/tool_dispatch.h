#pragma once
// The agent's side of the tool contract: the tool list offered on every
// request, dispatch of one call to the tool table or an MCP tool, the
// plan-mode refusal, per-tool time limits, argument repair for the stored
// history, and the pairing of tool calls with their results before a send.
//
// Runs on the calling loop's thread; only a time-limited executor runs on a
// task of its own.

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_mode.h"
#include "agent/chat_message.h"
#include "base/context.h"
#include "tools/openai_spec.h"
#include "tools/tool.h"

namespace mivra::agent {

// The tools Explore may use.
const std::set<std::string, std::less<>>& exploreTools();

// The time limit of a tool, or none for tools that may run as long as they like.
std::optional<std::chrono::seconds> toolTimeout(std::string_view name);

// The same list in every mode: the built-in table, then the MCP tools.
std::vector<tools::OpenAIToolSpec> buildToolSpecs(AgentMode mode);

// Dispatches one call (its name and argument text). lastPath, when given,
// is the calling loop's memory of the last path a Read, Write or Update
// named; an Update without a path edits that file. Never asks for approval:
// in review mode the caller has it already. ctx is the calling turn's; the
// executor gets it, so an interrupt ends a call that waits on a server.
tools::ToolResult executeTool(const base::Context& ctx, const ToolCall& call, AgentMode mode,
                              std::string* lastPath);

// Runs the executor, under the tool's time limit when it has one. A task that
// overruns is left to finish on its own: it owns copies of the executor and
// the arguments, and its late result is dropped.
tools::ToolResult runExecutorGuarded(const base::Context& ctx, const tools::Tool& tool,
                                     const tools::ArgTable& args);
// The same with the limit given (none: no limit).
tools::ToolResult runExecutorWithin(const base::Context& ctx, const tools::Tool& tool, const tools::ArgTable& args,
                                    std::optional<std::chrono::milliseconds> limit);

// Copies of the calls with their argument texts repaired for the history.
std::vector<ToolCall> rewriteToolCallArgsForHistory(const std::vector<ToolCall>& calls);

// Drops results without their call and calls without a result, so that an
// endpoint accepts the list; a consistent list comes back unchanged.
std::vector<ChatMessage> sanitizeToolPairs(std::vector<ChatMessage> msgs);

}  // namespace mivra::agent
