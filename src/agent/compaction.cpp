/*
 * Folds the older part of a conversation into one model-written summary and reports where the kept
 * tail begins. RunCompression counts turn boundaries, asks compactionCut for the split, copies the
 * messages before it and hands them to requestSummary, which makes a single blocking model call.
 * The caller's history is not changed; applying Cut and Summary is left to the caller.
 */
#include "agent/compaction.h"

#include "agent/client.h"
#include "agent/compact.h"

namespace mivra::agent {
namespace {

// kFormat ends with this same label. Change both together, or RunCompression will no longer find
// the line the model was told to write.
constexpr std::string_view kModeLine = "最后模式:";

// Shared by the request (appended to the history) and the instruction (a
// system message before the history text).
constexpr std::string_view kKeepDrop =
    "必须保留:\n"
    "- 用户的目标和明确要求(尽量使用用户的原话)\n"
    "- 修改过的文件及修改原因\n"
    "- 发现的错误及其修复方式\n"
    "- 架构与设计决策\n"
    "- 未完成的任务和下一步\n\n"
    "可以舍弃:\n"
    "- 反复的调试尝试\n"
    "- 工具输出的细节\n"
    "- 已解决且不再相关的讨论\n\n";

constexpr std::string_view kFormat =
    "输出格式(严格按以下章节和顺序,某章节没有内容时写\"无\"):\n\n"
    "## 任务目标\n用户想要达成什么,明确要求尽量用用户原话\n\n"
    "## 当前进度\n已完成并验证的内容\n\n"
    "## 关键决策与取舍\n做出的决定及理由,尝试过又放弃的方案及原因\n\n"
    "## 关键事实与约束\n技术事实、项目约定、不能改动的地方、遇到过的坑\n\n"
    "## 相关文件\n每行一个文件:路径以及它的作用或改动\n\n"
    "## 未决项\n等待用户回答或被阻塞的问题\n\n"
    "## 下一步\n下一个具体动作\n\n"
    "最后模式: plan/auto";

std::string summaryRequest() {
  return std::string(
             "请把以上全部对话(包括系统提示中已有的\"当前工作状态\"或摘要)压缩成一份新的、连贯的、结构化的"
             "\"当前工作状态 checkpoint\",用它替换旧的 checkpoint。\n\n") +
         std::string(kKeepDrop) + std::string(kFormat);
}

std::string summariserInstruction() {
  return std::string(
             "你是\"当前工作状态 checkpoint\"的生成器:把对话压缩成结构化快照,旧的历史删除后,"
             "工作将只凭这份快照继续。\n\n") +
         std::string(kKeepDrop) +
         "如果输入中含有 \"[previous summary]\",把它与新的对话合并成一份摘要。\n\n" + std::string(kFormat);
}

// The permission mode in force where the folded part ends, from the mode
// notices the session loop adds as assistant messages.
std::string finalMode(const std::vector<ChatMessage>& folded) {
  // Later notices overwrite earlier ones, and a history without any notice counts as auto. Within
  // one message that holds both texts auto wins, because it is tested second.
  std::string mode = "auto";
  for (const ChatMessage& m : folded) {
    if (m.Role != "assistant") continue;
    if (m.Content.find("当前模式: plan") != std::string::npos) mode = "plan";
    if (m.Content.find("当前模式: auto") != std::string::npos) mode = "auto";
  }
  return mode;
}

std::string transcriptText(const std::vector<ChatMessage>& folded) {
  std::string text;
  for (const ChatMessage& m : folded) text += "[" + m.Role + "]\n" + m.Content + "\n\n";
  return text;
}

base::Result<std::string> requestSummary(std::string_view systemPrompt, std::string_view toolSpecsJSON,
                                         std::vector<ChatMessage> folded, int64_t w, const ModelEntry& entry) {
  const RequestTarget target{entry, static_cast<int>(summaryOutputLimit(w))};
  // Not tied to any turn: a compaction outlives the turn that asked for it.
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), compactionTimeout(w));
  // Runs the cancel function on both return paths, after the model call has finished with ctx.
  struct CancelOnExit {
    base::CancelFunc& f;
    ~CancelOnExit() { f(); }
  } cancelOnExit{cancel};

  if (systemPrompt.empty()) {
    std::vector<ChatMessage> msgs{{.Role = "system", .Content = summariserInstruction()},
                                  {.Role = "user", .Content = transcriptText(folded)}};
    return CallOnce(ctx, target, msgs);
  }
  std::vector<ChatMessage> msgs;
  msgs.reserve(folded.size() + 2);
  msgs.push_back({.Role = "system", .Content = std::string(systemPrompt)});
  for (ChatMessage& m : folded) msgs.push_back(std::move(m));
  // The request comes last because text placed before the history would change the prefix that the
  // endpoint has cached.
  msgs.push_back({.Role = "user", .Content = summaryRequest()});
  return CallWithTools(ctx, target, msgs, UnmarshalToolSpecs(toolSpecsJSON));
}

}  // namespace

const base::Error& ErrTooFewTurns() {
  // Allocated once and never freed, so the reference stays valid even during static destruction
  // and its address can serve as identity.
  static const base::Error* e = new base::Error(base::Error::Sentinel("对话轮数不足,无需压缩"));
  return *e;
}

int64_t compactionCut(const std::vector<ChatMessage>& messages, int64_t w) {
  const int64_t n = static_cast<int64_t>(messages.size());
  const int64_t keep = CompactKeepTokens(w);
  int64_t bySize = 0;
  int64_t sum = 0;
  for (int64_t i = n - 1; i >= 0; --i) {
    sum += MsgTokens(messages[i]);
    // The sum covers everything from i to the end, but a cut may only fall on a boundary; other
    // messages add their tokens and the walk goes on.
    if (isTurnBoundary(messages[i]) && sum >= keep) {
      bySize = i;
      break;
    }
  }
  int64_t byTurns = n;
  int seen = 0;
  for (int64_t i = n - 1; i >= 0; --i) {
    if (isTurnBoundary(messages[i]) && ++seen == 2) {
      byTurns = i;
      break;
    }
  }
  // The smaller index keeps more, so both minimums hold. With keep = 30 and four boundary messages
  // of 50, 50, 10 and 10 tokens, bySize is 1 (10+10+50 = 70) and byTurns is 2, so the cut is 1. If
  // the sum never reaches keep, bySize stays 0.
  return std::min(byTurns, bySize);
}

base::Result<Compression> RunCompression(std::string_view systemPrompt, std::string_view toolSpecsJSON,
                                         const std::vector<ChatMessage>& messages, int64_t w,
                                         const ModelEntry& entry) {
  int64_t turns = 0;
  for (const ChatMessage& m : messages) turns += isTurnBoundary(m) ? 1 : 0;
  if (turns < 3) return ErrTooFewTurns();
  const int64_t cut = compactionCut(messages, w);
  if (cut < 1) return base::Error("历史不足 15% 窗口,无需压缩");

  std::vector<ChatMessage> folded(messages.begin(), messages.begin() + cut);
  Compression c;
  c.Cut = cut;
  for (const ChatMessage& m : folded) c.FoldedTurns += m.Role == "user" ? 1 : 0;
  // Has to be read before the next statement moves folded away.
  const std::string mode = finalMode(folded);
  c.Summary = MIVRA_TRY(requestSummary(systemPrompt, toolSpecsJSON, std::move(folded), w, entry));
  // A mode line written by the model is left as it is; the computed mode only fills in when the
  // label is absent.
  if (c.Summary.find(kModeLine) == std::string::npos) c.Summary += "\n最后模式: " + mode;
  return c;
}

}  // namespace mivra::agent
