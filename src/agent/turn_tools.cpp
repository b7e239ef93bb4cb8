// The tools the turn loop answers itself instead of the tool table.

#include "agent/explore.h"
#include "agent/images.h"
#include "agent/json_fields.h"
#include "agent/plan_args.h"
#include "agent/preferences.h"
#include "agent/scheduler.h"
#include "agent/subagent.h"
#include "agent/turn_worker.h"

namespace mivra::agent {

// The refusals come first and leave role_ and entry_ untouched: a flash pin, a turn already on
// pro, an empty pro.model. The first two answer with Done and tell the model to carry on; only the
// missing configuration is a Fail.
tools::ToolResult TurnWorker::switchModel(const ToolCall& call) {
  if (opts_.ModelPin == "flash") {
    return tools::Done("用户已锁定 flash 模型(/model flash),忽略本次升级,继续用 flash 完成任务。");
  }
  if (role_ == "pro") return tools::Done("已经在 pro 模型,无需切换。继续完成任务即可。");
  const ModelEntry& pro = opts_.Models.Pro;
  if (pro.Model.empty()) {
    return tools::Fail("pro 模型未配置(model.yaml 里 pro.model 为空),无法升级。继续用 flash 处理。");
  }
  // role_ and entry_ change together, and window() reads entry_, so the context budget follows the
  // new model as well.
  role_ = "pro";
  entry_ = pro;
  send(ModelSwitchMsg{"pro", pro.Model, textArg(call.Function.Arguments, "reason")});
  return tools::Done("已切到 pro 模型 (" + pro.Model + ")。本轮剩余请求 + reasoning 用 pro 处理。");
}

tools::ToolResult TurnWorker::todo(const ToolCall& call) {
  auto items = parseTodoArgs(call.Function.Arguments);
  if (!items.ok()) return tools::Fail(items.error().Message());
  int done = 0;
  for (const PlanItem& item : *items) done += item.Status == kStatusDone ? 1 : 0;
  const size_t total = items->size();
  todos_ = *items;
  send(PlanCreatedMsg{std::move(items).value(), "todo", {}});
  return tools::Done("待办已更新:" + std::to_string(done) + "/" + std::to_string(total) +
            " 完成。继续按清单执行,每开始/完成一步就重发整张 todos 更新状态。");
}

std::optional<tools::ToolResult> TurnWorker::createPlan(const ToolCall& call) {
  // Returns only once every node's task has ended, so nothing of the plan
  // can write to the channel after the worker closes it.
  tools::ToolResult result = executeCreatePlan(
      ctx_, call.Function.Arguments,
      planNodeRunner(ctx_, opts_.Models, lastUserText_, cwd_, opts_.SkillCatalog, mode_, ch_), ch_);
  // Checked after the plan has ended: a result that arrives in a cancelled turn is dropped.
  if (canceled()) return std::nullopt;
  return result;
}

std::optional<tools::ToolResult> TurnWorker::explore(const ToolCall& call) {
  tools::ToolResult result = handleExploreCall(ctx_, call.Function.Arguments, opts_.Models, cwd_);
  if (canceled()) return std::nullopt;
  return result;
}

tools::ToolResult TurnWorker::updatePlanStatus(const ToolCall& call) {
  auto update = parseUpdatePlanStatusArgs(call.Function.Arguments);
  if (!update.ok()) return tools::Fail(update.error().Message());
  std::string text = "已记录: " + update->ID + " = " + update->Status;
  send(TaskStatusMsg{update->ID, update->Status, update->Summary});
  return tools::Done(std::move(text));
}

std::optional<tools::ToolResult> TurnWorker::askUser(const ToolCall& call) {
  auto questions = parseAskUserArgs(call.Function.Arguments);
  if (!questions.ok()) return tools::Fail(questions.error().Message());
  // Shared by this frame and the message, so the channel stays alive whichever side lets go of it
  // first.
  auto reply = std::make_shared<AnswerChan>();
  send(AskUserMsg{std::move(questions).value(), reply});
  base::Result<std::string> answer = reply->Recv(ctx_);
  // An error from the wait carries no answer and is passed on as none, the same as a cancelled
  // turn.
  if (!answer.ok()) return std::nullopt;
  if (answer->empty()) return tools::Fail("用户取消了选择(或希望改用文字回答)。请改用普通对话继续询问,不要重复弹窗。");
  return tools::Done(std::move(answer).value());
}

tools::ToolResult TurnWorker::remember(const ToolCall& call) {
  auto args = parseRememberArgs(call.Function.Arguments);
  if (!args.ok()) return tools::Fail(args.error().Message());
  auto file = saveMemory(args->scope, args->content, cwd_);
  if (!file.ok()) return tools::Fail("记忆保存失败:" + file.error().Message());
  return tools::Done("已记住(" + std::string(args->scope == "project" ? "本项目" : "全局") + "):" + args->content +
            "\n(写入 " + *file + ";本会话内我已知晓,正式注入系统提示词在下次压缩 / 重启后)");
}

// None here means the call was not answered and still has to be handled, unlike in askUser, where
// it means cancelled. The inlined-image test comes first, so a vision model is pointed to the
// picture even when an earlier OCR result exists; that result in turn comes before inlining the
// file.
std::optional<tools::ToolResult> TurnWorker::ocrShortCut(const ToolCall& call) {
  const std::string& args = call.Function.Arguments;
  if (entry_.Vision && ocrTargetsInlinedImage(args, history_)) {
    return tools::Fail(
        "你是视觉模型,这张图已经以图片形式内联在当前对话里了,请直接查看图片作答 —— 不要调用 OCR,"
        "也不要用 ls/find 去文件系统查找图片文件。");
  }
  if (auto prior = priorOCRResult(args, history_)) {
    return tools::Fail("这张图之前已经 OCR 过了,结果是:\n" + *prior +
                  "\n\n请勿对同一张图重复 OCR。若仍需要图中信息,请直接询问用户图里写了什么,或让用户改用支持视觉的模型。");
  }
  if (entry_.Vision) {
    if (auto path = ocrImageFilePath(args)) {
      // Only the path is queued here; the tool result itself carries text, not the picture.
      imagesToInline_.push_back(std::move(*path));
      return tools::Done("当前模型支持视觉,已把该图片内联到对话,请直接查看图片作答,不要再调用 OCR。");
    }
  }
  return std::nullopt;
}

}  // namespace mivra::agent
