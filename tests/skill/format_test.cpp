#include "skill/format.h"

#include <gtest/gtest.h>

namespace mivra::skill {
namespace {

TEST(SkillFormat, FrontMatterCases) {
  const struct {
    const char* label;
    std::string text;
    std::string name, description, body;
  } cases[] = {
      {"plain", "---\nname: a\ndescription: b\n---\nbody", "a", "b", "body"},
      {"padded markers", "  ---  \nname: a\n ---\nx", "a", "", "x"},
      {"marker with more text", "--- x\nname: a\n---\nbody", "", "", "--- x\nname: a\n---\nbody"},
      {"no closing marker", "---\nname: a\nbody", "", "", "---\nname: a\nbody"},
      {"empty front matter", "---\n---\nbody", "", "", "body"},
      {"CR LF", "---\r\nname: a\r\ndescription: b\r\n---\r\nbody\r\n", "a", "b", "body"},
      {"blank lines kept", "---\nname: a\n---\n\nbody\n\n", "a", "", "\nbody\n"},
      {"other keys ignored", "---\nname: a\nlicense: x\nsource: [1, 2]\n---\n", "a", "", ""},
      {"scalar types as text", "---\nname: 42\ndescription:\n---\nb", "42", "", "b"},
      {"no file text", "", "", "", ""},
  };
  for (const auto& c : cases) {
    auto s = parseSkillContent(c.text);
    ASSERT_TRUE(s.ok()) << c.label << ": " << s.error().Message();
    EXPECT_EQ(s->Name, c.name) << c.label;
    EXPECT_EQ(s->Description, c.description) << c.label;
    EXPECT_EQ(s->Body, c.body) << c.label;
  }
}

TEST(SkillFormat, BadFrontMatterFails) {
  for (const char* text : {"---\nname: [x\n---\n", "---\nname: [a, b]\n---\n", "---\n- a\n- b\n---\n"}) {
    auto s = parseSkillContent(text);
    ASSERT_FALSE(s.ok()) << text;
    EXPECT_TRUE(s.error().Message().starts_with("解析 frontmatter: ")) << s.error().Message();
  }
}

TEST(SkillFormat, LineLimitCountsTheLineEnd) {
  const std::string longest(kMaxLineBytes - 1, 'x');
  EXPECT_TRUE(readLines(longest + "\n").ok());
  EXPECT_TRUE(readLines(longest + "x").ok());  // a last line has no line end
  EXPECT_FALSE(readLines(longest + "x\n").ok());
  EXPECT_FALSE(parseSkillContent("---\nname: a\n---\n" + longest + "xx").ok());
}

}  // namespace
}  // namespace mivra::skill
