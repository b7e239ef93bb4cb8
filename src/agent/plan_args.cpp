/*
 * Decodes the argument text of the planning and questioning tools into records and rejects what
 * cannot be used. Each parser first runs a typed read over the object, in which one field of the
 * wrong type fails the entire call, and then applies its own checks for empty or unknown values.
 * The two list tools share one routine and differ in how an element is read.
 */
#include "agent/plan_args.h"

#include <algorithm>

#include "agent/json_fields.h"
#include "base/text.h"

namespace mivra::agent {
namespace {

using base::Error;
using nlohmann::json;

// Only these exact texts count as no arguments; {} passes and is refused later, by the check for
// an empty list or a missing id.
bool emptyOrNull(std::string_view args) { return args.empty() || args == "null"; }

// The arguments of a tool that sends one list of items under key, each
// object element read by readItem with its position. Errors name the tool:
// "<tool>: 空参数", "<tool>: 参数解析失败: ..." and "<tool>: <key> 数组为空".
template <typename ReadItem>
base::Result<std::vector<PlanItem>> parseItemList(std::string_view args, const std::string& tool,
                                                  const std::string& key, ReadItem readItem) {
  if (emptyOrNull(args)) return Error(tool + ": 空参数");
  auto items = decodeWith<std::vector<PlanItem>>(args, tool + ": 参数解析失败: ", [&](fieldReader& r, const json& root) {
    std::vector<PlanItem> out;
    // The position is the size of out before the push, so it starts at 0. A null element is no
    // type error and still yields an item, whose texts read as empty.
    for (const json& el : r.list(root, key, key)) out.push_back(readItem(r, r.object(el, key), out.size()));
    return out;
  });
  if (!items.ok()) return items.error();
  // Reached when the key is missing, null or []; a value of another type has already failed in the
  // decoding.
  if (items->empty()) return Error(tool + ": " + key + " 数组为空");
  return items;
}

std::vector<AskQuestion> readQuestions(fieldReader& r, const json& root) {
  std::vector<AskQuestion> out;
  for (const json& el : r.list(root, "questions", "questions")) {
    const json& q = r.object(el, "questions");
    AskQuestion aq;
    aq.Question = r.text(q, "question", "questions.question");
    aq.Multiple = r.flag(q, "multiple", "questions.multiple");
    for (const json& oel : r.list(q, "options", "questions.options")) {
      const json& o = r.object(oel, "questions.options");
      aq.Options.push_back({r.text(o, "label", "questions.options.label"),
                            r.text(o, "value", "questions.options.value")});
    }
    out.push_back(std::move(aq));
  }
  return out;
}

}  // namespace

base::Result<std::vector<AskQuestion>> parseAskUserArgs(std::string_view args) {
  auto decoded = decodeWith<std::vector<AskQuestion>>(args, "AskUser 参数解析失败: ", readQuestions);
  if (!decoded.ok()) return decoded.error();
  std::vector<AskQuestion> kept;
  for (AskQuestion& q : *decoded) {
    // An unusable question is dropped without failing the call, so the result may hold fewer
    // questions than were sent. It becomes an error only when none is left.
    if (base::TrimSpace(q.Question).empty() || q.Options.empty()) continue;
    for (AskOption& o : q.Options) {
      // Gives an answer something to report: an option with the label Yes and no value gets the
      // value Yes.
      if (base::TrimSpace(o.Value).empty()) o.Value = o.Label;
    }
    kept.push_back(std::move(q));
  }
  if (kept.empty()) return Error("AskUser 未提供有效问题(每题需要 question 和至少一个 option)");
  return kept;
}

base::Result<std::vector<PlanItem>> parseCreatePlanArgs(std::string_view args) {
  return parseItemList(args, "CreatePlan", "plans", [](fieldReader& r, const json& p, size_t) {
    PlanItem item;
    item.ID = r.text(p, "id", "plans.id");
    item.Title = r.text(p, "title", "plans.title");
    item.Model = r.text(p, "model", "plans.model");
    for (const json& dep : r.list(p, "depends_on", "plans.depends_on")) {
      item.DependsOn.push_back(r.textValue(dep, "plans.depends_on"));
    }
    item.Status = kStatusPending;
    return item;
  });
}

base::Result<std::vector<PlanItem>> parseTodoArgs(std::string_view args) {
  return parseItemList(args, "Todo", "todos", [](fieldReader& r, const json& t, size_t index) {
    std::string content = r.text(t, "content", "todos.content");
    std::string title = r.text(t, "title", "todos.title");
    std::string status = r.text(t, "status", "todos.status");
    PlanItem item;
    item.ID = "todo" + std::to_string(index + 1);
    // The title is used only when content is exactly empty; content made of spaces still wins.
    item.Title = content.empty() ? title : content;
    item.Status = normalizeTodoStatus(status);
    return item;
  });
}

// Trims and lower-cases first, so " In_Progress " becomes running. An empty or unlisted word
// becomes pending instead of an error.
PlanStatus normalizeTodoStatus(std::string_view status) {
  std::string s = base::ToLower(base::TrimSpace(status));
  auto in = [&s](std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), s) != words.end();
  };
  if (in({"done", "complete", "completed", "finished"})) return kStatusDone;
  if (in({"doing", "active", "running", "in-progress", "in_progress"})) return kStatusRunning;
  if (in({"error", "failed"})) return kStatusFailed;
  if (in({"blocked", "skipped", "canceled", "cancelled"})) return kStatusBlocked;
  return kStatusPending;
}

base::Result<PlanStatusUpdate> parseUpdatePlanStatusArgs(std::string_view args) {
  if (emptyOrNull(args)) return Error("UpdatePlanStatus: 空参数");
  auto upd = decodeWith<PlanStatusUpdate>(
      args, "UpdatePlanStatus: 解析失败: ", [](fieldReader& r, const json& root) {
        return PlanStatusUpdate{r.text(root, "id", "id"), r.text(root, "status", "status"),
                                r.text(root, "summary", "summary")};
      });
  if (!upd.ok()) return upd.error();
  if (upd->ID.empty()) return Error("UpdatePlanStatus: id 必填");
  const std::string& st = upd->Status;
  // Compared exactly, without the trimming and synonyms that to-do items get: "Done" and
  // "completed" are refused here. An empty status is refused too, while an empty summary is
  // accepted.
  if (st != kStatusPending && st != kStatusRunning && st != kStatusDone && st != kStatusFailed &&
      st != kStatusBlocked) {
    return Error("UpdatePlanStatus: 未知 status " + base::Quote(st) +
                 " (允许: pending/running/done/failed/blocked)");
  }
  return upd;
}

}  // namespace mivra::agent
