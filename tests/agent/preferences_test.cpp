/*
 * Follows a remembered preference from the tool arguments that name its scope and text, through
 * the AGENTS.md file it is appended to, to the system prompt that repeats it. The loaded
 * preferences are state shared by the process: BuildSystemPrompt takes no preferences argument, so
 * the tests call RefreshPreferences after saving and before building a prompt. Files live under a
 * temporary home directory that the fixture provides.
 */
#include "agent/preferences.h"

#include <gtest/gtest.h>

#include "agent/system_prompt_text.h"
#include "base/files.h"
#include "base/paths.h"
#include "tests/support/temp_home.h"

namespace mivra::agent {
namespace {

// The workspace is a subdirectory of the temporary home, so global and project files stay apart
// yet both lie inside it.
class MemoryTest : public testing::TempHomeTest {
 protected:
  std::string home() const { return home_.Path().string(); }
  std::string workspace() const { return base::paths::Join({home(), "ws"}); }
  // An unreadable file yields a marker text, so a comparison fails with a readable message instead
  // of on an empty result.
  std::string read(const std::string& path) const { return base::ReadFile(path).value_or("<missing>"); }
};

TEST_F(MemoryTest, PromptWithNothingElseIsCoreAndTopicRule) {
  // Loads from the fresh home first, so that preferences read by an earlier test in the same
  // process do not reach this prompt.
  RefreshPreferences("");
  const std::string p = BuildSystemPrompt("/w", "", "");
  // Empty skills, preferences and checkpoint leave out their headings too, not just their bodies.
  EXPECT_EQ(p, coreSystemPrompt("/w") + std::string(prompt_text::kTopicSection));
  EXPECT_TRUE(p.starts_with("你是 Mivra,一个自主编码 agent,跑在用户的本地开发环境里。\n"));
  EXPECT_NE(p.find("# 运行时\n- 当前工作目录:/w\n\n# 会话主题跟踪(格式硬性要求)\n"), std::string::npos);
  EXPECT_TRUE(coreSystemPrompt("").ends_with("- 当前工作目录:"));
}

TEST_F(MemoryTest, PromptPartsInOrderAndDeterministic) {
  ASSERT_TRUE(saveMemory("global", "用中文回答", "").ok());
  ASSERT_TRUE(saveMemory("project", "用 tabs 缩进", workspace()).ok());
  RefreshPreferences(workspace());
  // Global text comes before project text. Each block is a heading, the header of its file, a
  // blank line and the items; the line end that closes the file is not carried over.
  EXPECT_EQ(currentPrefs(), "## 全局偏好(适用于所有项目)\n" + std::string(prompt_text::kGlobalHeader) +
                                "\n\n- 用中文回答\n\n## 本项目约定\n" + std::string(prompt_text::kProjectHeader) +
                                "\n\n- 用 tabs 缩进");
  const std::string a = BuildSystemPrompt("/w", "- s: d\n", "## 任务目标\nx");
  EXPECT_EQ(a, BuildSystemPrompt("/w", "- s: d\n", "## 任务目标\nx"));
  const size_t skills = a.find("**Available Skills**");
  const size_t topic = a.find("# 会话主题跟踪");
  const size_t prefs = a.find("# 用户偏好 / 项目约定(持久记忆,需严格遵循)\n## 全局偏好");
  const size_t checkpoint = a.find("# 当前工作状态(checkpoint,此前对话的压缩,延续上下文)\n## 任务目标\nx");
  ASSERT_NE(skills, std::string::npos);
  EXPECT_NE(a.find("加载正文)\n- s: d\n"), std::string::npos);
  // npos is the largest size_t, so a part that is missing fails the comparison in which it stands
  // on the left.
  EXPECT_LT(skills, topic);
  EXPECT_LT(topic, prefs);
  EXPECT_LT(prefs, checkpoint);
  EXPECT_TRUE(a.ends_with("## 任务目标\nx"));
  RefreshPreferences("");
}

// The text is trimmed before it is stored, so the second save, without blanks, matches the first.
// A new file starts with the header and a blank line.
TEST_F(MemoryTest, SaveMemoryCreatesAppendsAndSkipsDuplicates) {
  auto path = saveMemory("project", "  用 tabs 缩进 ", workspace());
  ASSERT_TRUE(path.ok()) << path.error().Message();
  EXPECT_EQ(*path, base::paths::Join({workspace(), "AGENTS.md"}));
  EXPECT_EQ(read(*path), std::string(prompt_text::kProjectHeader) + "\n\n- 用 tabs 缩进\n");
  ASSERT_TRUE(saveMemory("project", "用 tabs 缩进", workspace()).ok());  // duplicate: nothing written
  ASSERT_TRUE(saveMemory("project", "提交前跑测试", workspace()).ok());
  EXPECT_EQ(read(*path), std::string(prompt_text::kProjectHeader) + "\n\n- 用 tabs 缩进\n- 提交前跑测试\n");

  // A hand-written line with extra blanks is the same item; a file without
  // its last line end gets one before the new item.
  ASSERT_TRUE(base::WriteFile(*path, "notes\n   -   手写条目   ", 0644).ok());
  ASSERT_TRUE(saveMemory("project", "手写条目", workspace()).ok());
  EXPECT_EQ(read(*path), "notes\n   -   手写条目   ");
  ASSERT_TRUE(saveMemory("project", "新条目", workspace()).ok());
  // The old bytes stay as they were, trailing blanks included; only a line end and the new item
  // are added.
  EXPECT_EQ(read(*path), "notes\n   -   手写条目   \n- 新条目\n");

  // A scope other than "project" goes to the global file here, and no workspace is needed.
  // parseRememberArgs leans the other way and turns an unknown scope into "project".
  auto global = saveMemory("anything", "x", "");
  ASSERT_TRUE(global.ok());
  EXPECT_EQ(*global, base::paths::Join({home(), ".mivra/AGENTS.md"}));
}

// Both checks look past blanks: a content of two spaces is empty, and so is such a workspace.
TEST_F(MemoryTest, SaveMemoryErrors) {
  EXPECT_EQ(saveMemory("global", "  ", "").error().Message(), "content 为空");
  EXPECT_EQ(saveMemory("project", "x", "  ").error().Message(), "当前无工作区,无法记项目偏好");
}

// Scope and content are trimmed, but the scope is compared with case, so "Global" is not
// recognised and becomes "project".
TEST(RememberArgs, ScopeAndContent) {
  const struct {
    const char* json;
    const char* scope;
    const char* content;
  } ok[] = {
      {R"({"scope":"global","content":" a "})", "global", "a"},
      {R"({"scope":" project ","content":"b"})", "project", "b"},
      {R"({"scope":"Global","content":"c"})", "project", "c"},
      {R"({"content":"d"})", "project", "d"},
  };
  for (const auto& c : ok) {
    auto a = parseRememberArgs(c.json);
    ASSERT_TRUE(a.ok()) << c.json;
    EXPECT_EQ(a->scope, c.scope);
    EXPECT_EQ(a->content, c.content);
  }
  const struct {
    // A std::string, since the last entry holds a NUL. Its explicit length of 16 keeps that byte
    // after the 15 bytes of valid JSON, which is why the error names offset 15.
    std::string json;
    std::string error;
  } bad[] = {
      {R"({"scope":"global","content":"  "})", "content 不能为空"},
      {"null", "content 不能为空"},
      {R"({"content":5})", "Remember 参数解析失败: json: cannot unmarshal number into field content of type string"},
      {R"({"scope":true,"content":"x"})", "Remember 参数解析失败: json: cannot unmarshal bool into field scope of type string"},
      {"[1]", "Remember 参数解析失败: json: cannot unmarshal array into object"},
      {std::string("{\"content\":\"a\"}\0", 16), "Remember 参数解析失败: invalid character NUL at offset 15"},
  };
  for (const auto& c : bad) {
    auto a = parseRememberArgs(c.json);
    ASSERT_FALSE(a.ok()) << c.json;
    EXPECT_EQ(a.error().Message(), c.error);
  }
  const std::string syntax = parseRememberArgs("{").error().Message();
  EXPECT_TRUE(syntax.starts_with("Remember 参数解析失败: parse error")) << syntax;
  // The JSON library puts a bracketed exception tag in front of its messages; it must not show up
  // in the text returned here.
  EXPECT_EQ(syntax.find("[json.exception"), std::string::npos) << syntax;
}

}  // namespace
}  // namespace mivra::agent
