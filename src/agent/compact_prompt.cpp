/*
 * Weighs a whole prompt by building its system text and tool list and counting their tokens.
 */
#include "agent/compact.h"
#include "agent/preferences.h"

namespace mivra::agent {

std::string MarshalToolSpecs(const std::vector<tools::OpenAIToolSpec>& specs) { return tools::ToolSpecsJSON(specs); }

int64_t EstimatePromptTokens(std::string_view workspace, std::string_view skillCatalog,
                             std::string_view checkpoint, const std::vector<ChatMessage>& history) {
  // The checkpoint counts within the system prompt; only history counts are remembered between
  // calls.
  return EstTokens(BuildSystemPrompt(workspace, skillCatalog, checkpoint)) +
         EstTokens(MarshalToolSpecs(tools::AllToolSpecs())) + EstimateHistoryTokens(history);
}

}  // namespace mivra::agent
