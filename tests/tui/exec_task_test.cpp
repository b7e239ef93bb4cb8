/*
 * Checks how buildExecTask joins command-line words and piped input into one task text, trimming
 * each part and putting a blank line between them if both have content.
 */
#include <gtest/gtest.h>

#include "tui/exec.h"

namespace mivra::tui {
namespace {

TEST(ExecTaskTest, WordsAndPipedInput) {
  using Words = std::vector<std::string>;
  struct Case {
    const char* name;
    Words words;
    // nullopt means nothing was piped; an empty string is piped input without content.
    std::optional<std::string> piped;
    std::string want;
  };
  const Case cases[] = {
      {"words only", {"fix", "the", "bug"}, std::nullopt, "fix the bug"},
      {"words trimmed as a whole", {"  fix", "it \n"}, std::nullopt, "fix it"},
      {"words then piped after a blank line", {"explain"}, "line 1\nline 2\n", "explain\n\nline 1\nline 2"},
      {"piped alone", {}, "\n  summarise this  \n", "summarise this"},
      {"blank piped adds nothing", {"go"}, " \n\t", "go"},
      {"nothing", {}, "", ""},
      {"blank words", {" ", ""}, std::nullopt, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(buildExecTask(c.words, c.piped), c.want) << c.name;
}

}  // namespace
}  // namespace mivra::tui
