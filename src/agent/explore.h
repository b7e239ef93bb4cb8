#pragma once
// Explore: a read-only sub-agent that searches the code base or the web in a
// context of its own and brings back only a condensed conclusion. Runs on
// the turn worker's thread while the turn waits.

#include <string>
#include <string_view>
#include <vector>

#include "agent/model_entry.h"
#include "base/context.h"
#include "base/result.h"
#include "tools/openai_spec.h"
#include "tools/tool.h"

namespace mivra::agent {

struct exploreOptions {
  ModelEntry Entry;
  std::string Task;          // as the model wrote it; the user message
  std::string Thoroughness;  // "quick", "medium" or "thorough"; others mean "medium"
  std::string Cwd;
};

base::Result<std::string> runExplore(const base::Context& ctx, const exploreOptions& opts);

std::string exploreSystemPrompt(std::string_view thoroughness, std::string_view cwd);
// The explore tools of the built-in table, in the table's order.
std::vector<tools::OpenAIToolSpec> exploreToolSpecs();

// An Explore call of the turn loop (its argument text), on the Flash slot.
tools::ToolResult handleExploreCall(const base::Context& ctx, std::string_view args, const ModelConfig& models,
                                    const std::string& cwd);

}  // namespace mivra::agent
