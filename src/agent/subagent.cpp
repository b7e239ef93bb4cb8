// A sub-agent's loop.

#include "agent/subagent.h"

#include "agent/client.h"
#include "agent/preferences.h"
#include "agent/tool_dispatch.h"
#include "base/json_read.h"
#include "base/text.h"
#include "tools/workflow_call.h"

namespace mivra::agent {
namespace {

// Both limits hold for the whole run, since their counters are never reset: at most 8 cut-off
// answers are continued and 2 invalid ones sent back.
constexpr int kMaxContinuations = 8;
constexpr int kMaxNudges = 2;
constexpr size_t kPrivateQueueSlots = 64;

// Forbids repetition and a new opening because collect() joins the next piece straight onto the
// cut text.
constexpr std::string_view kContinueAfterLength =
    "上次回答因长度上限被截断,请紧接着中断处继续输出剩余内容;不要重复任何已输出的文字,也不要重新开头或加客套。";
constexpr std::string_view kNudgeStructured =
    "你还没有用 `structured_output` 工具提交有效结果(把结果写在了正文 / 是 markdown / 为空)。请【现在调用 "
    "`structured_output` 工具】提交最终结果,参数须符合其 schema 且含实际内容,不要把结果写在正文里。";
constexpr std::string_view kNudgeEmpty =
    "你上一条回复无效(为空,或只有 \"{}\" / \"null\" / \"[]\")。请严格按任务要求输出完整的正文内容,不要只返回空对象,"
    "也不要再调用工具。";
// Returned to the model as the tool's output with Success false, so a round of nothing but
// refusals counts as a failed round.
constexpr std::string_view kRefusedInReview = "操作已被用户拒绝 (review 模式)";

// The schema goes out as raw text, and the arguments of a call to this tool become the run's
// result in runBatch().
tools::OpenAIToolSpec structuredOutputSpec(const std::string& schema) {
  tools::OpenAIToolSpec toolSpec;
  toolSpec.Function.Name = "structured_output";
  toolSpec.Function.Description = "提交本次任务的最终结构化结果。完成调研后必须调用一次,参数即结果(须符合 schema)。";
  toolSpec.Function.RawParameters = schema;
  return toolSpec;
}

class subAgentRun {
 public:
  subAgentRun(const base::Context& ctx, const subAgentOptions& opts) : ctx_(ctx), o_(opts) {}

  base::Result<std::string> run() {
    msgs_ = {{.Role = "system", .Content = subAgentSystemPrompt(o_)}, {.Role = "user", .Content = o_.Goal}};
    tools_ = buildToolSpecs(o_.Mode);
    if (!o_.Schema.empty()) tools_.push_back(structuredOutputSpec(o_.Schema));
    while (true) {
      // Cancellation and budget are checked before each request, so neither a tool round nor a
      // nudge leads to another request past them.
      if (ctx_.Done()) return *ctx_.Err();
      MIVRA_TRY(checkBudget());
      StreamResult r = request();
      if (r.Err) return *r.Err;
      // Stored before the tools run, so that the tool messages appended by runBatch() follow the
      // assistant message whose call ids they answer.
      msgs_.push_back(
          {.Role = "assistant", .Content = r.Content, .ReasoningContent = r.Reasoning, .ToolCalls = r.ToolCalls});
      // Text that accompanies tool calls is collected too, so the final answer joins the text of
      // all rounds since the last nudge.
      collect(r.Content);
      if (!r.ToolCalls.empty()) {
        std::optional<std::string> structured = MIVRA_TRY(runBatch(r.ToolCalls));
        if (structured) return *structured;
        continue;
      }
      if (std::optional<std::string> final = finalAnswer(r.FinishReason)) {
        // Without FullOutput and WantJSON an empty answer passes as valid, so it reaches this
        // point and is replaced by a fixed text.
        return final->empty() ? std::string("(子 agent 未给出明确结论)") : *final;
      }
    }
  }

 private:
  base::Status checkBudget() const {
    int64_t est = subAgentPromptEstimate(msgs_);
    int64_t budget = subAgentBudget(o_.Entry);
    // Multiplies before dividing, as 80 / 100 alone would be 0 in integers. Without a context
    // window the limit is 65536 * 80 / 100 = 52428, reached at 157284 code points because the
    // estimate is their number over 3.
    if (est >= budget * 80 / 100) {
      return base::Error("子 agent [" + o_.ID + "] 上下文超预算(~" + std::to_string(est) + "/" + std::to_string(budget) +
                         " tokens),中止");
    }
    return base::Ok();
  }

  StreamResult request() {
    const ModelEntry& e = o_.Entry;
    const RequestTarget target{e, static_cast<int>(clampMaxTokens(e.MaxTokens, e.ContextWindow, msgs_))};
    return streamOnce(ctx_, target, msgs_, tools_, out_.Chan());
  }

  // A piece that continues a cut answer is joined directly ("ab" then "cd" gives "abcd"); others
  // are set apart by a blank line. finalAnswer() sets the flag for the next round only, so it is
  // cleared here even when the text is blank.
  void collect(const std::string& text) {
    if (!base::TrimSpace(text).empty()) {
      if (!collected_.empty() && !lastWasContinuation_) collected_ += "\n\n";
      collected_ += text;
    }
    lastWasContinuation_ = false;
  }

  // The structured result when one came; an error ends the run.
  base::Result<std::optional<std::string>> runBatch(const std::vector<ToolCall>& calls) {
    std::string structured;
    bool anySucceeded = false;
    for (const ToolCall& call : calls) {
      tools::ToolResult res;
      if (call.Function.Name == "UpdatePlanStatus") {
        res = {"已记录", true};
      } else if (call.Function.Name == "structured_output") {
        // A later call in the same batch replaces this one, and the remaining calls still run
        // before the result is returned.
        structured = call.Function.Arguments;
        res = {"已收到结构化结果。", true};
      } else {
        res = MIVRA_TRY(runTool(call));
      }
      msgs_.push_back({.Role = "tool", .Content = res.Output, .ToolCallID = call.ID, .Name = call.Function.Name});
      anySucceeded = anySucceeded || res.Success;
    }
    // Empty arguments count as no result: the call was answered as a success, and the loop goes
    // on.
    if (!structured.empty()) return std::optional<std::string>(structured);
    if (anySucceeded) {
      // One success in a batch clears the count. With a limit of 15, fourteen failed rounds raise
      // it to 14 and the next one ends the run.
      failedRounds_ = 0;
    } else if (failedRounds_ >= kMaxFailedRounds - 1) {
      return base::Error("子 agent [" + o_.ID + "] 连续 " + std::to_string(kMaxFailedRounds) +
                         " 轮工具调用均未成功,疑似卡死,中止");
    } else {
      ++failedRounds_;
    }
    return std::optional<std::string>();
  }

  // Review mode asks the user on the starting turn's channel first.
  base::Result<tools::ToolResult> runTool(const ToolCall& call) {
    const std::string& name = call.Function.Name;
    if (o_.Mode != AgentMode::Review || !ChangesTheWorkspace(name) || !o_.Approvals) {
      return executeTool(ctx_, call, o_.Mode, &lastPath_);
    }
    // Shared with the message, so the reply channel stays alive for the answering side even if
    // this call returns early.
    auto review = std::make_shared<ReviewChan>();
    MIVRA_TRY(o_.Approvals->Send(ctx_, ToolCallStartMsg{name, call.Function.Arguments, review}));
    bool approved = MIVRA_TRY(review->Recv(ctx_));
    tools::ToolResult res =
        approved ? executeTool(ctx_, call, o_.Mode, &lastPath_) : tools::ToolResult{std::string(kRefusedInReview), false};
    // Sent for refusals as well, so each start message that got an answer is followed by a result.
    MIVRA_TRY(o_.Approvals->Send(ctx_, ToolCallResultMsg{name, res.Output, res.Success}));
    return res;
  }

  bool invalid(const std::string& r) const {
    if (o_.FullOutput && isDegenerateOutput(r)) return true;
    return o_.WantJSON && !base::AcceptJson(tools::extractJSONBlock(r));
  }

  // The final answer, or none when the loop goes on (continuation, nudge).
  std::optional<std::string> finalAnswer(const std::string& finishReason) {
    // Once the continuations are used up, a cut answer falls through and is judged as it stands.
    if (finishReason == "length" && continuations_ < kMaxContinuations) {
      msgs_.push_back({.Role = "user", .Content = std::string(kContinueAfterLength)});
      lastWasContinuation_ = true;
      ++continuations_;
      return std::nullopt;
    }
    std::string r(base::TrimSpace(collected_));
    if (!invalid(r)) return r;
    // Two nudges mean the third invalid answer ends the run. It is still returned as a value, not
    // an error; with WantJSON the text is handed back unchanged.
    if (nudges_ >= kMaxNudges) {
      if (o_.FullOutput && !o_.WantJSON) {
        r = "(子 agent [" + o_.ID + "] 连续 " + std::to_string(kMaxNudges + 1) +
            " 次只返回空结果,模型可能对该输入不稳定——建议换更强模型或缩小该步骤输入)";
      }
      return r;
    }
    // Dropped so that the invalid text does not become part of the next answer; msgs_ still shows
    // it to the model.
    collected_.clear();
    msgs_.push_back({.Role = "user", .Content = std::string(o_.WantJSON ? kNudgeStructured : kNudgeEmpty)});
    ++nudges_;
    return std::nullopt;
  }

  base::Context ctx_;
  // Only a reference: the options must outlive the run, which holds in runSubAgent() because the
  // object lasts for one expression.
  const subAgentOptions& o_;
  std::vector<ChatMessage> msgs_;
  std::vector<tools::OpenAIToolSpec> tools_;
  DrainedChan out_;  // the stream's pieces, thrown away
  std::string lastPath_;
  std::string collected_;
  int failedRounds_ = 0;
  int continuations_ = 0;
  int nudges_ = 0;
  bool lastWasContinuation_ = false;
};

}  // namespace

DrainedChan::DrainedChan() : ch_(std::make_shared<TurnChan>(kPrivateQueueSlots)) {
  drain_ = std::thread([ch = ch_] {
    while (ch->Recv()) {
    }
  });
}

DrainedChan::~DrainedChan() {
  // Must come before the join: the thread leaves its loop only when Recv() yields nothing, so
  // joining an open queue would wait forever.
  ch_->Close();
  drain_.join();
}

int64_t subAgentPromptEstimate(const std::vector<ChatMessage>& msgs) {
  int64_t runes = 0;
  for (const ChatMessage& m : msgs) {
    runes += static_cast<int64_t>(base::RuneCount(m.Content) + base::RuneCount(m.ReasoningContent));
    for (const ToolCall& tc : m.ToolCalls) runes += static_cast<int64_t>(base::RuneCount(tc.Function.Arguments));
  }
  // Divided once over the total, so short messages are not each rounded down to 0.
  return runes / 3;
}

int64_t subAgentBudget(const ModelEntry& entry) { return entry.ContextWindow < 1 ? 65536 : entry.ContextWindow; }

ModelEntry resolveModelEntry(std::string_view name, const ModelConfig& models) {
  if (base::ToLower(base::TrimSpace(name)) == "pro" && !models.Pro.Model.empty()) return models.Pro;
  if (!models.Flash.Model.empty()) return models.Flash;
  return models.Pro;
}

bool isDegenerateOutput(std::string_view text) {
  if (base::TrimSpace(text).empty()) return true;
  std::string squeezed;
  // Joining the fields catches spaced forms: "{ }" becomes "{}".
  for (const std::string& f : base::Fields(text)) squeezed += f;
  return squeezed == "[]" || squeezed == "{}" || squeezed == "null";
}

std::string subAgentSystemPrompt(const subAgentOptions& o) {
  std::string p = coreSystemPrompt(o.Cwd);
  if (!o.Skills.empty()) {
    p += "\n\n**Available Skills**(用户预定义的指令包,description 跟当前任务对得上就调 `LoadSkill` 加载正文)\n" + o.Skills;
  }
  p += "\n\n# 子 agent 任务\n你是 mivra 的子 agent,只负责完成下面这一项,禁止 CreatePlan / Todo / SwitchModel / "
       "Workflow(只做被分派的事,不要再拆分、维护待办、换模型或创建运行 workflow)。";
  p += "\n- 用户的原始任务背景: " + o.Task + "\n- 你这一项的具体目标: " + o.Goal;
  if (!o.Upstream.empty()) {
    p += "\n\n上游已完成节点的产出 (作为上下文使用):";
    for (const auto& [id, summary] : o.Upstream) p += "\n- [" + id + "] " + summary;
  }
  // A schema takes precedence over FullOutput, since the result is then expected from the tool
  // call and not from the text.
  if (!o.Schema.empty()) {
    p += "\n\n**本任务要求结构化结果:先按需调研(可读文件/跑命令),完成后【必须调用 `structured_output` "
         "工具】提交最终结果——只调一次,参数须符合该工具的 schema;不要把结果写在正文里、不要用 markdown。**";
  } else if (o.FullOutput) {
    p += "\n\n完成后直接输出你这一项的完整结果(按任务要求,可以是报告 / JSON / 列表等),不要写客套或额外说明。";
  } else {
    p += "\n\n完成后只输出一段简短(<200 字)的结果总结。不要写多余的客套。";
  }
  return p;
}

base::Result<std::string> runSubAgent(const base::Context& ctx, const subAgentOptions& opts) {
  return subAgentRun(ctx, opts).run();
}

executeFunc planNodeRunner(const base::Context& ctx, const ModelConfig& models, std::string task, std::string cwd,
                           std::string skills, AgentMode mode, std::shared_ptr<TurnChan> ch) {
  // Captures copies, including of ctx and models, so the runner stays usable after this call
  // returns. FullOutput, WantJSON and Schema keep their defaults, so a plan node is asked for a
  // short summary and is not nudged.
  return [=](const schedulerNode& node, const UpstreamTable& upstream) {
    subAgentOptions o;
    o.Models = models;
    o.Entry = resolveModelEntry(node.Model, models);
    o.ID = node.ID;
    o.Goal = node.Title;
    o.Task = task;
    o.Upstream = upstream;
    o.Cwd = cwd;
    o.Skills = skills;
    o.Mode = mode;
    o.Approvals = ch;
    return runSubAgent(ctx, o);
  };
}

}  // namespace mivra::agent
