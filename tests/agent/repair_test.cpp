/*
 * Checks the repair of tool-call arguments whose JSON was cut off. completeTruncatedJSON closes
 * what is still open or gives up, repairArgsJSON turns its result into text that can be sent,
 * wrapping a hopeless input under "_raw", and repairToolCallArgs applies this to the calls in a
 * chat history and returns a changed copy.
 */
#include <gtest/gtest.h>

#include "agent/repair.h"

namespace mivra::agent {
namespace {

// Open parts are closed from the inside out: after [{"b":"c come the quote, the brace and the
// bracket. A trailing comma is dropped, a key without a value gets null, and a number cut at
// "1.5e" gets a 0. A lone final backslash is doubled, as it would otherwise escape the added
// quote.
TEST(CompleteTruncatedJSON, Table) {
  struct Case {
    const char* in;
    const char* want;  // null = failure
  } cases[] = {
      {R"({"path":"a.go","content":"pack)", R"({"path":"a.go","content":"pack"})"},
      {R"({"a":1,)", R"({"a":1})"},
      {"{\"a\":1, \n ", R"({"a":1})"},
      {R"({"a")", R"({"a":null})"},
      {R"({"a":)", R"({"a":null})"},
      {R"({"a":tr)", R"({"a":true})"},
      {R"({"a":true)", R"({"a":true})"},
      {R"({"a":f)", R"({"a":false})"},
      {R"({"a":nu)", R"({"a":null})"},
      {R"({"a":1.5e)", R"({"a":1.5e0})"},
      {R"({"a":-)", R"({"a":-0})"},
      {R"({"a":1.)", R"({"a":1.0})"},
      {R"({"a":[1,2)", R"({"a":[1,2]})"},
      {R"({"a":[1,2,)", R"({"a":[1,2]})"},
      {R"({"a":[{"b":"c)", R"({"a":[{"b":"c"}]})"},
      {R"({"a":"x\)", R"({"a":"x\\"})"},
      {R"({"a":"q\"r)", R"({"a":"q\"r"})"},
      {R"({"a":"}]","b)", R"({"a":"}]","b":null})"},
      {"[", "[]"},
      {"tru", "true"},
      {"}", nullptr},
      {R"({"a":1}})", nullptr},
      {R"({"a":1])", nullptr},  // closer kinds are not compared while scanning; validation rejects it
      {R"({"a":xyz)", nullptr},
      {R"({"a":12ab)", nullptr},
  };
  for (const auto& c : cases) {
    auto got = completeTruncatedJSON(c.in);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.in << " → " << got.value_or("");
    } else {
      ASSERT_TRUE(got.has_value()) << c.in;
      EXPECT_EQ(*got, c.want) << c.in;
    }
  }
}

// Blank text, including the ideographic space, and null become an empty object. Valid JSON passes
// byte for byte, even an array or odd spacing.
TEST(RepairArgsJSON, Cases) {
  using namespace std::string_literals;
  struct Case {
    // A std::string, because the last two inputs hold a NUL that a C string would end at; the s
    // suffix keeps it.
    std::string in;
    std::string want;
  } cases[] = {
      {"", "{}"},
      {"  null \n", "{}"},
      {"\u3000", "{}"},
      {"[1,2]", "[1,2]"},
      {" {\"a\" : 1} ", " {\"a\" : 1} "},
      {R"({"cmd":"ls)", R"({"cmd":"ls"})"},
      {"x}", R"({"_raw":"x}"})"},
      {"<a> & \xff}", R"({"_raw":"\u003ca\u003e \u0026 \ufffd}"})"},
      // The JSON library stops reading at a NUL, so these once passed as valid
      // and went back to the endpoint as they were.
      {"{\"path\":\"a.go\"}\0 junk"s, R"({"_raw":"{\"path\":\"a.go\"}\u0000 junk"})"},
      {"{\"a\":1}\0"s, R"({"_raw":"{\"a\":1}\u0000"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(repairArgsJSON(c.in), c.want) << c.in;
}

TEST(RepairToolCallArgs, RepairsOnlyAssistantCalls) {
  std::vector<ChatMessage> history = {
      {.Role = "user", .Content = "hi"},
      {.Role = "assistant",
       .ToolCalls = {{.ID = "c1", .Type = "function", .Function = {"Read", R"({"path":"a)"}},
                     {.ID = "c2", .Type = "function", .Function = {"Read", R"({"path":"b"})"}}}},
      {.Role = "tool", .Content = "x", .ToolCallID = "c1", .Name = "Read"},
  };
  const std::vector<ChatMessage> before = history;
  auto fixed = repairToolCallArgs(history);
  EXPECT_EQ(history, before);  // the caller's history is untouched
  EXPECT_EQ(fixed[1].ToolCalls[0].Function.Arguments, R"({"path":"a"})");
  EXPECT_EQ(fixed[1].ToolCalls[1].Function.Arguments, R"({"path":"b"})");

  // A second pass must change nothing, so a history can be repaired repeatedly.
  auto again = repairToolCallArgs(fixed);
  EXPECT_EQ(again, fixed);  // valid arguments stay as they are
}

}  // namespace
}  // namespace mivra::agent
