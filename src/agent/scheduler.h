#pragma once
// The plan scheduler: the items of a CreatePlan call as a dependency graph,
// each ready node run by a runner (a sub-agent in the turn loop) on a thread
// of its own, independent nodes at once, dependants of a failed node skipped.
//
// runDAG runs on the turn worker's thread and returns only after every node
// thread has ended, so the turn may close its channel afterwards.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agent/plan.h"
#include "agent/turn_messages.h"
#include "base/context.h"
#include "base/result.h"
#include "tools/tool.h"

namespace mivra::agent {

struct schedulerNode {
  std::string ID;
  std::string Title;
  std::string Model;
  std::vector<std::string> DependsOn;
  PlanStatus Status;
  std::string Summary;  // the result, or why the node failed or was skipped
};

// Summaries of a node's finished dependencies, by id.
using UpstreamTable = std::map<std::string, std::string>;

// Runs one node; called on the node's own thread, several at once.
using executeFunc = std::function<base::Result<std::string>(const schedulerNode&, const UpstreamTable&)>;

inline constexpr std::string_view kBlockedUpstream = "上游失败,跳过";
inline constexpr std::string_view kBlockedCycle = "循环依赖或孤儿依赖,无法调度";
inline constexpr std::string_view kBlockedCanceled = "已取消";

// Runs the graph to its end and returns the nodes with their final status.
// Status changes go to ch (may be null) as TaskStatusMsg: a node's final
// status is sent before any dependant starts.
std::vector<schedulerNode> runDAG(const base::Context& ctx, std::vector<schedulerNode> nodes, const executeFunc& runner,
                                  const std::shared_ptr<TurnChan>& ch);

// A CreatePlan call as the turn loop handles it: parse, announce the plan on
// ch, run it, and report the outcome as the tool's result.
tools::ToolResult executeCreatePlan(const base::Context& ctx, std::string_view args, const executeFunc& runner,
                                    const std::shared_ptr<TurnChan>& ch);

// The result text of a finished plan; successful when any node is done.
tools::ToolResult planReport(const std::vector<schedulerNode>& nodes);

}  // namespace mivra::agent
