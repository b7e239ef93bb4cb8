/*
 * Decides, from how an answer ended and which to-do items are open, whether the model gets another
 * reminder or the turn may end. The count lives with the caller: it is raised here and never reset
 * here.
 */
#include "agent/completion_gate.h"

namespace mivra::agent {

const char* const kReminderTruncatedCalls =
    "(你上一次的工具调用因输出长度上限被截断,参数 JSON 不完整、无法执行——通常是单次写入的内容过大。"
    "请把它拆成更小的多次写入重试:先用 Write 写入前面一部分(比如上次内容的一半或更少),再用 Update "
    "逐段追加剩下的;不要再整段重复大写入。)";
const char* const kErrTruncatedCalls =
    "模型连续多次因输出长度上限截断工具调用(通常是单次写入的文件过大)。请让它把大文件分块写入,"
    "或用 /provider 换用输出上限更大的模型。";
const char* const kReminderEmptyAnswer =
    "(你上一条回复是空的,没有任何文字内容,也没有工具调用。请重新回复:继续完成当前任务,"
    "该调用工具就调用工具,不要返回空响应。)";
const char* const kErrEmptyAnswer =
    "模型连续多次返回空响应,可能是供应商限流或不稳定(免费 / 代理端点常见)。请稍后重试,"
    "或用 /provider 换用更稳定的模型。";

std::string completionGate(AnswerEnd end, const std::vector<PlanItem>& todos, int* reminders) {
  // The limit outranks both reasons: at 3 even a cut-off answer with open items returns "", so the
  // turn cannot be prolonged forever.
  if (*reminders >= kMaxReminders) return "";
  if (end == AnswerEnd::kCutOff) {
    ++*reminders;
    return "(你上一条回复似乎被长度上限截断,没有输出完。请接着把没做完的部分继续做完——该调用工具就调用,"
           "不要停在这里总结。)";
  }
  int open = 0;
  for (const PlanItem& item : todos) {
    if (item.Status == kStatusPending || item.Status == kStatusRunning) ++open;
  }
  if (open == 0) return "";
  ++*reminders;
  return "(待办还有 " + std::to_string(open) +
         " 项未完成,任务尚未结束。请继续执行下一步并调用相应工具,不要提前收尾;若确实卡住无法继续,再说明原因。)";
}

std::string failedBatchesError(int batches) {
  return "连续 " + std::to_string(batches) +
         " 轮工具调用均未成功,疑似卡死或反复失败,已暂停。可输入「继续」让它接着尝试,或换个说法。";
}

}  // namespace mivra::agent
