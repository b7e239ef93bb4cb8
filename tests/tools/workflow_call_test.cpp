/*
 * Tables of inputs and expected results for two helpers: isWorkflowRun, which decides from a
 * tool's name and raw JSON arguments whether the call runs a workflow, and extractJSONBlock, which
 * cuts the JSON part out of surrounding text.
 */
#include <gtest/gtest.h>

#include "tools/workflow_call.h"

namespace mivra::tools {
namespace {

TEST(IsWorkflowRun, NameAndAction) {
  struct Case {
    const char* name;
    // A string and not a pointer, because one case contains a NUL byte. Its length of 19 is given
    // explicitly: 16 bytes of JSON, the NUL, a blank and an x.
    std::string args;
    bool want;
  } cases[] = {
      {"Workflow", R"({"action":"run","name":"x"})", true},
      {"Workflow", R"({"action":"  RuN\n"})", true},
      {"Workflow", R"({"action":"run","args":{"a":1}})", true},  // a mistyped field does not matter
      {"Workflow", R"({"action":"list"})", false},
      {"Workflow", R"({"action":"run")", false},  // cut off: no action
      {"Workflow", R"({"action":1})", false},
      {"Workflow", "", false},
      {"Workflow", std::string("{\"action\":\"run\"}\0 x", 19), false},  // no reader takes it
      {"workflow", R"({"action":"run"})", false},
      {"Bash", R"({"action":"run"})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isWorkflowRun(c.name, c.args), c.want) << c.name << " " << c.args;
}

TEST(ExtractJSONBlock, Cases) {
  struct Case {
    // Brackets inside quoted strings do not count, so {"a":"}"} ends at its second brace. In the
    // {bad json} case the result runs on to the last closing bracket. Text without a complete
    // block comes back unchanged.
    const char* in;
    const char* want;
  } cases[] = {
      {R"(  {"a":1}  )", R"({"a":1})"},
      {"```json\n{\"a\":[1,2]}\n```", R"({"a":[1,2]})"},
      {"```\n[1]\n```\n", "[1]"},
      {R"(Result: {"a":"}"} trailing {x})", R"({"a":"}"})"},
      {R"(x {"a":"\"}"} y)", R"({"a":"\"}"})"},
      {R"(see {bad json} and more])", R"({bad json} and more])"},
      {"no json here", "no json here"},
      {"} then {", "} then {"},
      {"```", ""},
      {"{unclosed", "{unclosed"},
  };
  for (const auto& c : cases) EXPECT_EQ(extractJSONBlock(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace mivra::tools
