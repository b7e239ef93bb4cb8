/*
 * Translates the messages of a running turn into the events the panel shows. The message variant
 * is visited by type: a matching branch starts from an event that has only its kind set and copies
 * over the fields that kind uses, and a created plan has its items turned into nodes on the way.
 * No state is kept between calls, so an event depends on its message alone.
 */
#include "web/to_web_event.h"

#include <type_traits>

namespace mivra::web {

std::vector<PlanNode> ToPlanNodes(const std::vector<agent::PlanItem>& items) {
  std::vector<PlanNode> out;
  out.reserve(items.size());
  for (const auto& it : items) {
    // The fields are filled by position, so this list must follow PlanNode's order. The "" is the
    // summary, which arrives later with a "plan_status" event.
    out.push_back(PlanNode{it.ID, it.Title, it.Model, it.Status.empty() ? agent::kStatusPending : it.Status, "",
                           it.DependsOn});
  }
  return out;
}

namespace {

Event kind(const char* k) {
  Event ev;
  ev.Kind = k;
  return ev;
}

}  // namespace

std::optional<Event> ToWebEvent(const agent::StreamMsg& msg) {
  // std::visit needs one return type for every alternative, hence the lambda's explicit optional;
  // without it the nullopt branch would differ from the rest.
  return std::visit(
      [](const auto& m) -> std::optional<Event> {
        using T = std::decay_t<decltype(m)>;
        // m is a const reference, so T must be decayed first or none of these comparisons would
        // match.
        if constexpr (std::is_same_v<T, agent::ToolCallStartMsg>) {
          Event ev = kind("tool_call");
          ev.Name = m.Name;
          ev.Args = m.Args;
          return ev;
        } else if constexpr (std::is_same_v<T, agent::ToolCallResultMsg>) {
          Event ev = kind("tool_result");
          ev.Name = m.Name;
          ev.Output = m.Output;
          ev.Success = m.Success;
          return ev;
        } else if constexpr (std::is_same_v<T, agent::UsageMsg>) {
          Event ev = kind("usage");
          // Filled by position: prompt, completion, cache hits, cache misses. Swapped counts could
          // still compile.
          ev.Usage = Usage{m.Usage.PromptTokens, m.Usage.CompletionTokens, m.Usage.PromptCacheHitTokens,
                           m.Usage.PromptCacheMissTokens};
          return ev;
        } else if constexpr (std::is_same_v<T, agent::ReasoningTokenMsg>) {
          Event ev = kind("reasoning_token");
          ev.Text = m.Text;
          return ev;
        } else if constexpr (std::is_same_v<T, agent::StreamDoneMsg>) {
          return kind("done");
        } else if constexpr (std::is_same_v<T, agent::StreamErrMsg>) {
          // An error without a text stands for a plain end.
          if (m.Err.Message().empty()) return kind("done");
          Event ev = kind("error");
          ev.Text = m.Err.Message();
          return ev;
        } else if constexpr (std::is_same_v<T, agent::PlanCreatedMsg>) {
          Event ev = kind("plan");
          ev.Plan = ToPlanNodes(m.Plans);
          // The plan's own kind needs a separate field because Kind already holds "plan".
          ev.PlanKind = m.Kind;
          return ev;
        } else if constexpr (std::is_same_v<T, agent::TaskStatusMsg>) {
          Event ev = kind("plan_status");
          ev.ID = m.ID;
          ev.Status = m.Status;
          ev.Summary = m.Summary;
          return ev;
        } else if constexpr (std::is_same_v<T, agent::ModelSwitchMsg>) {
          Event ev = kind("model_switch");
          ev.Role = m.Role;
          ev.ModelID = m.ModelID;
          ev.Reason = m.Reason;
          return ev;
        } else {
          // A message type newly added to the variant also lands here, and compiles without a
          // warning that it yields no event.
          return std::nullopt;
        }
      },
      msg);
}

}  // namespace mivra::web
