/*
 * Checks that LoadSkill reads through the skill::Loader published by SetSkillLoader, using a
 * scratch workspace for the files. The loader is process-wide, so the fixture unsets it after each
 * test.
 */
#include "tools/skill_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/tools/tool_fixture.h"
#include "tools/service_tools.h"

namespace mivra::tools {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class SkillLoaderTest : public ::testing::Test {
 protected:
  void TearDown() override { SetSkillLoader(nullptr); }

  ToolResult loadSkill(const std::string& name) {
    ArgTable args;
    args["name"] = name;
    return LoadSkill(args);
  }

  ScratchDir ws_;
};

TEST_F(SkillLoaderTest, LoadSkillReadsWorkspaceSkillsAndBuiltinsThroughThePublishedLoader) {
  // Written before the loader is created, so the skill is there whenever the loader reads the
  // directory.
  ws_.file(".mivra/skills/deploy/SKILL.md",
           "---\nname: deploy\ndescription: Ship the build\n---\n\nRun make release.\n");
  SetSkillLoader(std::make_shared<const skill::Loader>(skill::New({ws_.path(".mivra/skills")}, {})));

  EXPECT_EQ(loadSkill("deploy"),
            (ToolResult{"# Skill: deploy (workspace)\n_Ship the build_\n\n---\n\nRun make release.", true}));

  // The scratch workspace has no skill of this name, so the answer must come from the built-in
  // ones. Only the heading is compared, leaving the skill's text free to change.
  const ToolResult builtin = loadSkill("brainstorming");
  EXPECT_TRUE(builtin.Success) << builtin.Output;
  EXPECT_THAT(builtin.Output, StartsWith("# Skill: brainstorming (builtin)\n"));

  const ToolResult missing = loadSkill("no-such-skill");
  EXPECT_FALSE(missing.Success);
  EXPECT_THAT(missing.Output, HasSubstr("no-such-skill"));
}

TEST_F(SkillLoaderTest, UnsettingTheLoaderReportsTheSkillSystemOff) {
  // The name asked for below is a built-in skill, so the failure comes from the unset loader and
  // not from an unknown name.
  SetSkillLoader(std::make_shared<const skill::Loader>(skill::New({}, {})));
  SetSkillLoader(nullptr);
  EXPECT_EQ(loadSkill("brainstorming"), (ToolResult{"skill 系统未启用 (loader 未初始化)", false}));
}

}  // namespace
}  // namespace mivra::tools
