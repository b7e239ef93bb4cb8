#include <gtest/gtest.h>

#include "agent/plan_args.h"

namespace mivra::agent {
namespace {

TEST(TodoArgs, TitleFallbackNumberingAndStatus) {
  auto items = parseTodoArgs(R"({"todos":[{"title":"a","status":" In-Progress "},{"content":"b"}]})");
  ASSERT_TRUE(items.ok()) << items.error().Message();
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].ID, "todo1");
  EXPECT_EQ((*items)[0].Title, "a");
  EXPECT_EQ((*items)[0].Status, "running");
  EXPECT_EQ((*items)[1].ID, "todo2");
  EXPECT_EQ((*items)[1].Title, "b");
  EXPECT_EQ((*items)[1].Status, "pending");
}

// Unknown spellings are not errors but fall back to "pending". That is why "in progress" with a
// space ends there although "in_progress" means "running". Skipped and cancelled items both count
// as "blocked".
TEST(TodoArgs, StatusSpellings) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"done", "done"},          {"Completed", "done"},     {"finished", "done"},
      {"complete", "done"},      {"doing", "running"},      {"ACTIVE", "running"},
      {"in_progress", "running"}, {"running", "running"},  {"error", "failed"},
      {"failed", "failed"},      {"skipped", "blocked"},    {"Cancelled", "blocked"},
      {"canceled", "blocked"},   {"blocked", "blocked"},    {"", "pending"},
      {"todo", "pending"},       {"in progress", "pending"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeTodoStatus(c.in), c.want) << c.in;
}

TEST(PlanArgs, ErrorsOfEveryParser) {
  struct Case {
    const char* name;
    base::Status got;
    const char* prefix;
  };
  // The parsers return results of different types; this reduces each one to a plain status so that
  // a single table can hold them all.
  auto status = [](auto r) -> base::Status {
    if (r.ok()) return base::Ok();
    return r.error();
  };
  Case cases[] = {
      {"todo empty", status(parseTodoArgs("")), "Todo: 空参数"},
      {"todo null", status(parseTodoArgs("null")), "Todo: 空参数"},
      {"todo no list", status(parseTodoArgs("{}")), "Todo: todos 数组为空"},
      {"todo syntax", status(parseTodoArgs("{\"todos\":")), "Todo: 参数解析失败: "},
      {"todo type", status(parseTodoArgs(R"({"todos":[{"content":3}]})")), "Todo: 参数解析失败: "},
      {"plan empty", status(parseCreatePlanArgs("null")), "CreatePlan: 空参数"},
      {"plan no list", status(parseCreatePlanArgs(R"({"plans":[]})")), "CreatePlan: plans 数组为空"},
      {"plan array", status(parseCreatePlanArgs("[1]")), "CreatePlan: 参数解析失败: "},
      {"ask syntax", status(parseAskUserArgs("")), "AskUser 参数解析失败: "},
      {"ask none", status(parseAskUserArgs("null")),
       "AskUser 未提供有效问题(每题需要 question 和至少一个 option)"},
      {"status empty", status(parseUpdatePlanStatusArgs("")), "UpdatePlanStatus: 空参数"},
      {"status syntax", status(parseUpdatePlanStatusArgs("{x")), "UpdatePlanStatus: 解析失败: "},
      {"status id", status(parseUpdatePlanStatusArgs(R"({"status":"done"})")), "UpdatePlanStatus: id 必填"},
      {"status case", status(parseUpdatePlanStatusArgs(R"({"id":"plan1","status":"Done"})")),
       "UpdatePlanStatus: 未知 status \"Done\" (允许: pending/running/done/failed/blocked)"},
      {"status blank", status(parseUpdatePlanStatusArgs(R"({"id":"p","status":"done "})")),
       "UpdatePlanStatus: 未知 status \"done \""},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got.ok()) << c.name;
    EXPECT_TRUE(c.got.error().Message().starts_with(c.prefix)) << c.name << ": " << c.got.error().Message();
  }
}

// The unknown key "x" is ignored and a missing title is accepted. A null inside depends_on becomes
// an empty string instead of being dropped, so the list keeps its length.
TEST(PlanArgs, CreatePlanKeepsFieldsAndMarksPending) {
  auto items = parseCreatePlanArgs(
      R"({"plans":[{"id":"plan1","title":"t","model":"pro"},{"id":"plan2","depends_on":["plan1",null],"x":1}]})");
  ASSERT_TRUE(items.ok()) << items.error().Message();
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].Model, "pro");
  EXPECT_EQ((*items)[0].Status, "pending");
  EXPECT_EQ((*items)[1].DependsOn, (std::vector<std::string>{"plan1", ""}));
  EXPECT_EQ((*items)[1].Status, "pending");
}

TEST(PlanArgs, UpdatePlanStatusKeepsTextsUntrimmed) {
  auto u = parseUpdatePlanStatusArgs(R"({"id":" plan1 ","status":"failed","summary":" oops "})");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->ID, " plan1 ");
  EXPECT_EQ(u->Status, "failed");
  EXPECT_EQ(u->Summary, " oops ");
}

// One of three questions survives: the first has a blank text, the second no options. A blank
// option value is replaced by its label, so "Yes" stands for itself, while "n" is kept.
TEST(AskUserArgs, DropsBlankQuestionsAndFillsBlankValues) {
  auto qs = parseAskUserArgs(R"({"questions":[
      {"question":"  ","options":[{"label":"x"}]},
      {"question":"No options?","options":[]},
      {"question":"Which?","multiple":true,"options":[{"label":"Yes","value":"  "},{"label":"No","value":"n"}]}]})");
  ASSERT_TRUE(qs.ok()) << qs.error().Message();
  ASSERT_EQ(qs->size(), 1u);
  const AskQuestion& q = (*qs)[0];
  EXPECT_EQ(q.Question, "Which?");
  EXPECT_TRUE(q.Multiple);
  EXPECT_EQ(q.Options, (std::vector<AskOption>{{"Yes", "Yes"}, {"No", "n"}}));
}

// A wrong type rejects the whole call, unlike a blank question, which is just dropped. The message
// carries the path of the bad field.
TEST(AskUserArgs, WrongTypeIsADecodeError) {
  auto qs = parseAskUserArgs(R"({"questions":[{"question":"q","multiple":"yes","options":[{"label":"a"}]}]})");
  ASSERT_FALSE(qs.ok());
  EXPECT_NE(qs.error().Message().find("questions.multiple"), std::string::npos);
}

}  // namespace
}  // namespace mivra::agent
