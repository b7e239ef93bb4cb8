// The exploring sub-agent's loop.

#include "agent/explore.h"

#include "agent/client.h"
#include "agent/json_fields.h"
#include "agent/subagent.h"
#include "agent/tool_dispatch.h"
#include "base/text.h"
#include "tools/registry.h"

namespace mivra::agent {
namespace {

// Counted in runes, not bytes, so the cut cannot fall inside a multi-byte character.
constexpr size_t kMaxConclusionRunes = 8000;

constexpr std::string_view kPromptHead =
    "你是 Mivra 的「探索」子 agent:只读、一次性,职责是搜索/定位并回答上层 agent 交给你的探索任务。\n\n"
    "你能探索两类目标:\n"
    "1. 本地代码库 —— 用 List / Tree / Glob / Grep / Read / CodeGraph 在当前工作目录里搜索、定位、读代码。\n"
    "2. 外部仓库 / 网页 —— 用 Search 搜索、Fetch 抓取网页(GitHub 仓库主页 / README / raw 源码文件 / 文档等),"
    "搞清一个外部项目或链接是干嘛的、怎么用、关键实现在哪。\n\n"
    "规则:\n"
    "- 只读:你只有上述搜索 / 读取 / 抓取工具,不能改文件、不能执行命令、不能写任何东西。\n"
    "- 查透再回:多角度交叉搜索(本地多用 Grep/Glob/CodeGraph;外部多用 Search + Fetch 抓关键页面),"
    "必要时读关键片段确认,别只看一两处就下结论。\n"
    "- 尽量并行:能一次发起多个搜索 / 读取 / 抓取调用就并行发,别一个一个串行等——你要快。\n"
    "- 只回「结论」,不要回「原文」:最终只输出精炼答案——本地给相关位置(file:line)+ 关键发现;"
    "外部给项目用途 / 关键事实 + 来源链接。绝对不要把大段源码或网页原文贴回来;上层要的是结论,不是原文。\n\n"
    "详尽程度:";

std::string_view depthText(std::string_view thoroughness) {
  if (thoroughness == "quick") return "快速:做基本搜索,够回答就停,优先速度。";
  if (thoroughness == "thorough") return "彻底:跨多个位置、多种命名/措辞全面排查,交叉验证,尽量不漏。";
  return "中等:适度展开,覆盖主要位置后即可下结论。";
}

std::string conclusionOf(std::string_view answer) {
  std::string c(base::TrimSpace(answer));
  if (c.empty()) return "(探索子 agent 未给出明确结论)";
  // The limit applies to the answer alone: 8001 runes become the first 8000 plus the note, so the
  // returned text can be longer than the limit.
  if (base::RuneCount(c) <= kMaxConclusionRunes) return c;
  return std::string(base::RunePrefix(c, kMaxConclusionRunes)) +
         "\n\n…(探索结论过长已截断。如需更细的内容,请缩小探索范围、用更聚焦的 task 重新 Explore,或直接用 Read/Grep 定位。)";
}

// Read-only in fact: whatever the model names outside the offered list is
// refused here, not left to the permission mode.
tools::ToolResult runExploreTool(const base::Context& ctx, const ToolCall& call, std::string* lastPath) {
  if (!exploreTools().contains(call.Function.Name)) {
    return {"探索子 agent 只能使用只读工具(List / Tree / Glob / Grep / Read / CodeGraph / Search / Fetch),"
            "工具 " + call.Function.Name + " 不可用。",
            false};
  }
  // The same lastPath string is passed for each call of a run, so it carries over from one call to
  // the next.
  return executeTool(ctx, call, AgentMode::Plan, lastPath);
}

}  // namespace

std::string exploreSystemPrompt(std::string_view thoroughness, std::string_view cwd) {
  return std::string(kPromptHead) + std::string(depthText(thoroughness)) + "\n当前工作目录:" + std::string(cwd);
}

std::vector<tools::OpenAIToolSpec> exploreToolSpecs() {
  std::vector<tools::OpenAIToolSpec> specs;
  for (const tools::Tool& t : tools::BuiltinTools()) {
    // The set that filters the offer here is the one runExploreTool checks, so a tool added to
    // exploreTools() is offered and accepted together.
    if (exploreTools().contains(t.Name)) specs.push_back(tools::ToOpenAISpec(t));
  }
  return specs;
}

base::Result<std::string> runExplore(const base::Context& ctx, const exploreOptions& o) {
  // The sub-agent starts from these two messages only; whatever it needs from the calling
  // conversation has to be in the task text.
  std::vector<ChatMessage> msgs = {{.Role = "system", .Content = exploreSystemPrompt(o.Thoroughness, o.Cwd)},
                                   {.Role = "user", .Content = o.Task}};
  const std::vector<tools::OpenAIToolSpec> specs = exploreToolSpecs();
  const ModelEntry& e = o.Entry;
  // streamOnce needs a channel for its live output; this loop works only with the StreamResult it
  // returns.
  DrainedChan out;
  std::string lastPath;
  int failedRounds = 0;
  while (!ctx.Done()) {
    int64_t est = subAgentPromptEstimate(msgs);
    int64_t budget = subAgentBudget(e);
    // Checked before each request because msgs only grows. With a budget of 100000 the run stops
    // at an estimate of 80000, which leaves a fifth in reserve.
    if (est >= budget * 80 / 100) {
      return base::Error("探索子 agent 上下文超预算(~" + std::to_string(est) + "/" + std::to_string(budget) + " tokens),中止");
    }
    // Computed anew each round, since the growing history changes what clampMaxTokens is given.
    const RequestTarget target{e, static_cast<int>(clampMaxTokens(e.MaxTokens, e.ContextWindow, msgs))};
    StreamResult r = streamOnce(ctx, target, msgs, specs, out.Chan());
    if (r.Err) return *r.Err;
    // The assistant message must precede its tool results: the chat format pairs each result with
    // a call announced earlier.
    msgs.push_back(
        {.Role = "assistant", .Content = r.Content, .ReasoningContent = r.Reasoning, .ToolCalls = r.ToolCalls});
    // An answer without tool calls ends the run, and its text is the conclusion.
    if (r.ToolCalls.empty()) return conclusionOf(r.Content);
    bool anySucceeded = false;
    for (const ToolCall& call : r.ToolCalls) {
      tools::ToolResult res = runExploreTool(ctx, call, &lastPath);
      // Refused and failed calls get a message too, so no call ID is left unanswered in the next
      // request.
      msgs.push_back({.Role = "tool", .Content = res.Output, .ToolCallID = call.ID, .Name = call.Function.Name});
      anySucceeded = anySucceeded || res.Success;
    }
    // One success in a batch clears the count: failed, mixed, failed leaves it at 1, not 2.
    failedRounds = anySucceeded ? 0 : failedRounds + 1;
    if (failedRounds >= kMaxFailedRounds) {
      return base::Error("探索子 agent 连续 " + std::to_string(kMaxFailedRounds) + " 轮工具调用均未成功,疑似卡死,中止");
    }
  }
  // Reached only when the loop condition saw a finished context, which is what the dereference
  // relies on.
  return *ctx.Err();
}

tools::ToolResult handleExploreCall(const base::Context& ctx, std::string_view args, const ModelConfig& models,
                                    const std::string& cwd) {
  std::string task = textArg(args, "task");
  if (base::TrimSpace(task).empty()) return {"Explore 需要 task 参数(要探索的问题 / 要带回的结论)。", false};
  base::Result<std::string> conclusion =
      runExplore(ctx, {resolveModelEntry("flash", models), task, textArg(args, "thoroughness"), cwd});
  // A failed exploration becomes an unsuccessful tool result, so the calling model can read the
  // reason and carry on.
  if (!conclusion.ok()) return {"探索失败:" + conclusion.error().Message(), false};
  return {std::move(conclusion).value(), true};
}

}  // namespace mivra::agent
