/*
 * Takes one tool call from its name and raw argument text to a ToolResult, and prepares stored
 * calls and results for the next request. executeTool checks the call in stages and, once they
 * pass, hands it to runExecutorGuarded, which looks up the limit for runExecutorWithin. That one
 * runs the executor on the calling thread when there is no limit, otherwise on a detached thread
 * that shares a result slot and a gate with the caller. Refusals, parse failures and timeouts come
 * back as unsuccessful results with text for the model. The two history functions at the end keep
 * no state between calls.
 */
#include "agent/tool_dispatch.h"

#include <map>
#include <memory>
#include <thread>
#include <unordered_set>

#include "agent/output_clamp.h"
#include "agent/repair.h"
#include "base/chan.h"
#include "base/text.h"
#include "tools/act_gate.h"
#include "tools/args.h"
#include "tools/registry.h"

namespace mivra::agent {

namespace {

using tools::ToolResult;

bool rememberedPathTool(std::string_view name) { return name == "Read" || name == "Write" || name == "Update"; }

// Step 4 of a dispatch: an Update without a path takes the loop's last one;
// any other path-naming call updates it.
void applyLastPath(std::string_view tool, tools::ArgTable& args, std::string* lastPath) {
  // A caller that keeps no path memory passes null, and then an Update without a path goes on as
  // it came.
  if (lastPath == nullptr) return;
  const std::string path = tools::argStr(args, "path");
  const std::string_view trimmed = base::TrimSpace(path);
  // A path of blanks counts as missing. After a Read of "a.cc", an Update with path "  " gets
  // "a.cc"; with nothing remembered yet, the arguments stay as they are.
  if (trimmed.empty() && tool == "Update" && !lastPath->empty()) {
    args["path"] = *lastPath;
  } else if (!trimmed.empty() && rememberedPathTool(tool)) {
    *lastPath = std::string(trimmed);
  }
}

std::string timeoutText(std::string_view tool, std::chrono::milliseconds limit) {
  std::string out = "工具 ";
  out.append(tool);
  out += " 执行超时(" + base::FormatDuration(limit) + ")。";
  // CodeGraph waits for the index build, not for a path the model named: a
  // mount hint would send the model after the wrong cause.
  if (tool == "CodeGraph") return out + "代码索引仍在构建(或查询过于耗时),请稍后再试,或先改用 Grep/Glob。";
  return out + "目标可能位于卡死的挂载点(如 WSL /mnt/c 的 9p),或是非普通文件(管道/设备)。请换个路径或确认挂载可用。";
}

}  // namespace

const std::set<std::string, std::less<>>& exploreTools() {
  static const std::set<std::string, std::less<>> names = {"List", "Tree",      "Glob",   "Grep",
                                                           "Read", "CodeGraph", "Search", "Fetch"};
  return names;
}

// A name outside the table yields no limit, which also makes runExecutorWithin run that tool on
// the caller's own thread.
std::optional<std::chrono::seconds> toolTimeout(std::string_view name) {
  using std::chrono::seconds;
  static const std::map<std::string, seconds, std::less<>> limits = {
      {"Read", seconds(60)}, {"Write", seconds(60)}, {"Update", seconds(60)},     {"Glob", seconds(60)},
      {"Grep", seconds(60)}, {"List", seconds(60)},  {"Tree", seconds(60)},       {"CodeGraph", seconds(120)},
      {"OCR", seconds(120)}};
  auto it = limits.find(name);
  if (it == limits.end()) return std::nullopt;
  return it->second;
}

std::vector<tools::OpenAIToolSpec> buildToolSpecs(AgentMode /*mode*/) { return tools::AllToolSpecs(); }

// The stages run in a fixed order: lookup, plan-mode refusal, parsing, path filling, execution. A
// refused call therefore never has its arguments parsed and never touches lastPath.
ToolResult executeTool(const base::Context& ctx, const ToolCall& call, AgentMode mode, std::string* lastPath) {
  const std::string& name = call.Function.Name;
  const std::shared_ptr<const tools::Tool> tool = tools::Find(name);
  if (!tool) return {"未注册的工具: " + name, false};
  if (mode == AgentMode::Plan && ChangesTheWorkspace(tool->Name)) {
    return {"当前是 plan 模式,禁止 " + tool->Name +
                "(只读规划,不修改文件 / 不执行命令)。请先用 /auto 切换到 auto 模式再执行该操作。",
            false};
  }
  auto parsed = tools::ParseArgs(call.Function.Arguments);
  if (!parsed.ok()) {
    return {"参数解析失败: " + parsed.error().Message() + " / raw=" + call.Function.Arguments, false};
  }
  tools::ArgTable args = std::move(parsed).value();
  // Must come before the executor runs, since it may add the path the executor reads. The memory
  // is updated even if the call then fails.
  applyLastPath(tool->Name, args, lastPath);
  // A table entry may have no executor because the agent loop handles that name itself; calling
  // the empty one would not work, so the model is told to use another tool.
  if (!tool->Executor) {
    return {"工具 " + tool->Name + " 不能直接执行(应在 agent 循环内被拦截);请用别的工具完成此步骤", false};
  }
  ToolResult r = runExecutorGuarded(ctx, *tool, args);
  r.Output = clampToolOutput(tool->Name, r.Output);
  return r;
}

ToolResult runExecutorGuarded(const base::Context& ctx, const tools::Tool& tool, const tools::ArgTable& args) {
  return runExecutorWithin(ctx, tool, args, toolTimeout(tool.Name));
}

ToolResult runExecutorWithin(const base::Context& ctx, const tools::Tool& tool, const tools::ArgTable& args,
                             std::optional<std::chrono::milliseconds> limit) {
  if (!limit) return tool.Executor(ctx, args);
  // The task may outlive this call: it holds its own copies and the shared slot.
  auto slot = std::make_shared<base::OneSlot<ToolResult>>();
  // Shared by both threads: the executor runs inside its scope, and the caller abandons it on
  // timeout to settle whether the call may still act.
  auto gate = std::make_shared<tools::ActGate>();
  // A child of the turn's context: cancelling the turn reaches the executor, while stop ends this
  // one call and leaves the turn running.
  auto [callCtx, stop] = base::WithCancel(ctx);
  std::thread([exec = tool.Executor, callCtx, args, slot, gate] {
    tools::ActGateScope scope(gate);
    slot->TrySend(exec(callCtx, args));
  }).detach();
  // Waits at most the limit. An executor that finishes in time, whether it succeeded or not, has
  // its own result returned.
  if (base::Result<ToolResult> r = slot->RecvFor(*limit); r.ok()) return std::move(r).value();
  // A call answered "timed out" must never write afterwards; one that is
  // already writing is waited for, so its answer tells what it did.
  if (!gate->Abandon()) {
    // Reached when the gate could not be abandoned. This wait has no time limit; ctx is what can
    // cut it short.
    if (base::Result<ToolResult> r = slot->Recv(ctx); r.ok()) return std::move(r).value();
  }
  // An abandoned call stops what work it can (OCR between regions, for one).
  stop.Cancel(base::Error(timeoutText(tool.Name, *limit)));
  return {timeoutText(tool.Name, *limit), false};
}

// Works on copies, so the caller can still execute the model's original argument texts while the
// history holds the repaired ones.
std::vector<ToolCall> rewriteToolCallArgsForHistory(const std::vector<ToolCall>& calls) {
  std::vector<ToolCall> out = calls;
  for (ToolCall& c : out) c.Function.Arguments = repairArgsJSON(c.Function.Arguments);
  return out;
}

// Needs two passes, because whether a call is kept depends on results that come later in the list.
// If an assistant message calls a and b but only a has a result, the message keeps a and loses b.
std::vector<ChatMessage> sanitizeToolPairs(std::vector<ChatMessage> msgs) {
  std::unordered_set<std::string> answered;
  for (const ChatMessage& m : msgs) {
    if (m.Role == "tool" && !m.ToolCallID.empty()) answered.insert(m.ToolCallID);
  }
  std::vector<ChatMessage> out;
  out.reserve(msgs.size());
  std::unordered_set<std::string> open;
  for (ChatMessage& m : msgs) {
    if (m.Role == "tool") {
      // A result is kept only while its call is open, that is, announced by the latest assistant
      // message with no other kind of message in between.
      if (!m.ToolCallID.empty() && open.count(m.ToolCallID)) {
        out.push_back(std::move(m));
      }
      continue;
    }
    // Any message that is not a tool result ends the previous group of calls, so results arriving
    // after it no longer match them.
    open.clear();
    if (m.Role != "assistant" || m.ToolCalls.empty()) {
      out.push_back(std::move(m));
      continue;
    }
    std::vector<ToolCall> kept;
    for (ToolCall& c : m.ToolCalls) {
      if (!c.ID.empty() && answered.count(c.ID)) {
        open.insert(c.ID);
        kept.push_back(std::move(c));
      }
    }
    m.ToolCalls = std::move(kept);
    // With its calls gone, an assistant message survives only if it has visible text; reasoning
    // alone does not keep it.
    if (m.ToolCalls.empty() && base::TrimSpace(m.Content).empty()) continue;
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace mivra::agent
