/*
 * Covers three string rules: turning a mode's spelling into its full name, adding the mode's
 * prompt to user messages, and picking "pro" or "flash" from the text of a request. Rendering
 * relies on the same names, since a message may store a short form.
 */
#include "agent/working_mode.h"

#include <gtest/gtest.h>

namespace mivra::agent {
namespace {

// Surrounding blanks and letter case are ignored, and an empty mode falls back to "velmaris".
TEST(WorkingMode, Normalize) {
  const std::pair<const char*, const char*> cases[] = {
      {" SP ", "superpowers"}, {"superpowers", "superpowers"}, {"spec", "openspec"}, {"OpenSpec", "openspec"},
      {"vm", "velmaris"},      {"", "velmaris"},               {"velmaris", "velmaris"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(NormalizeWorkingMode(in), want) << in;
}

TEST(WorkingMode, RenderAppendsOneNotePerUserMessage) {
  std::vector<ChatMessage> history(5);
  history[0].Role = "system";
  history[0].Content = "sys";
  history[1].Role = "user";
  history[1].Content = "hi";
  history[2].Role = "assistant";
  history[2].Content = "ok";
  history[3].Role = "tool";
  history[3].Content = "out";
  history[4].Role = "user";
  history[4].WorkingMode = "sp";
  const auto before = history;
  const auto out = renderWorkingMode(history, "openspec");
  EXPECT_EQ(history, before);
  EXPECT_EQ(out[0], before[0]);
  EXPECT_EQ(out[2], before[2]);
  EXPECT_EQ(out[3], before[3]);
  EXPECT_EQ(out[1].Content, "hi\n\n" + std::string(workingModePrompt("openspec")));
  // The message's own "sp" beats the "openspec" passed in. Its content was empty, so the note
  // stands alone without the blank line that follows "hi".
  EXPECT_EQ(out[4].Content, workingModePrompt("superpowers"));
  EXPECT_TRUE(workingModePrompt("velmaris").starts_with("[工作模式 velmaris] "));
  EXPECT_TRUE(renderWorkingMode({}, "").empty());
}

// A question goes to "flash" even when it holds a keyword such as 重构. Length alone can choose
// "pro": 600 letters do, 500 do not.
TEST(WorkingMode, RouteByKeyword) {
  const std::pair<std::string, const char*> cases[] = {
      {"帮我重构这个模块", "pro"},
      {"什么是重构?", "flash"},
      {"Explain the DESIGN of this module!", "flash"},
      {"please REFACTOR main.go", "pro"},
      {"fix the typo", "flash"},
      {std::string(600, 'a'), "pro"},
      {std::string(500, 'a'), "flash"},
      {"重构とは", "flash"},
      {"why  is the architecture like this", "flash"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(RouteByKeyword(text), want) << text;
  EXPECT_TRUE(isLearningQuery("  怎么用 git?！ 。~ "));
  EXPECT_FALSE(isLearningQuery("use git"));
}

}  // namespace
}  // namespace mivra::agent
