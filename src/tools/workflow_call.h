#pragma once
// The two small pieces of the workflow feature that the turn loop and the
// sub-agents need below the workflow component.

#include <string>
#include <string_view>

namespace mivra::tools {

// True when a call named exactly "Workflow" has an `action` that, trimmed,
// is "run" in any case. Arguments that do not decode give no action.
bool isWorkflowRun(std::string_view name, std::string_view arguments);

// The JSON part of a model's answer: code fences dropped, then the first
// balanced JSON value when it is valid, else the span from the first opening
// bracket to the last closing one, else the trimmed text. Never fails.
std::string extractJSONBlock(std::string_view answer);

}  // namespace mivra::tools
