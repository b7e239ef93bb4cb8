#pragma once
// The permission mode of a turn.

#include <string_view>

namespace mivra::agent {

enum class AgentMode {
  Auto,    // every tool runs
  Plan,    // Write, Update and Bash are refused
  Review,  // Write, Update and Bash wait for the user's approval
};

// "auto", "plan" or "review".
constexpr std::string_view AgentModeName(AgentMode m) {
  switch (m) {
    case AgentMode::Plan:
      return "plan";
    case AgentMode::Review:
      return "review";
    case AgentMode::Auto:
      break;
  }
  return "auto";
}

// The tools a plan-mode turn refuses and a review-mode turn asks about.
constexpr bool ChangesTheWorkspace(std::string_view tool) {
  return tool == "Write" || tool == "Update" || tool == "Bash";
}

}  // namespace mivra::agent
