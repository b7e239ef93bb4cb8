#include <gtest/gtest.h>

#include <algorithm>

#include "base/embed.h"
#include "base/files.h"
#include "base/paths.h"
#include "embed/builtin_skills.h"
#include "skill/format.h"
#include "skill/skill.h"

namespace mivra::skill {
namespace {

const std::set<std::string> kNames = {
    "brainstorming",       "creating-workflows",         "dispatching-parallel-agents",
    "executing-plans",     "finishing-a-development-branch", "frontend-design",
    "velmaris-guidelines", "openspec",                   "receiving-code-review",
    "requesting-code-review", "subagent-driven-development", "superpowers",
    "systematic-debugging", "test-driven-development",   "using-git-worktrees",
    "verification-before-completion", "writing-plans",
};

TEST(BuiltinSkills, SeventeenParsedAndSorted) {
  EXPECT_EQ(BuiltinNames(), kNames);
  const auto skills = BuiltinSkills();
  ASSERT_EQ(skills.size(), 17u);
  for (size_t i = 0; i < skills.size(); ++i) {
    const Skill& s = skills[i];
    if (i > 0) {
      EXPECT_LT(skills[i - 1].Name, s.Name);
    }
    EXPECT_EQ(kNames.count(s.Name), 1u) << s.Name;
    EXPECT_EQ(s.Scope, "builtin");
    EXPECT_EQ(s.Path, "embed:skills/" + s.Name + "/SKILL.md");
    EXPECT_FALSE(s.Description.empty()) << s.Name;
    EXPECT_GT(s.Body.size(), 500u) << s.Name;
    EXPECT_EQ(s.Body.find("://"), std::string::npos) << s.Name;  // no outside addresses
  }
}

// The table parsed when the program was built holds exactly what parsing the
// embedded files gives.
TEST(BuiltinSkills, BuildTimeTableMatchesTheEmbeddedFiles) {
  std::vector<Skill> parsed;
  for (const std::string& dir : BuiltinNames()) {
    const std::string path = "skills/" + dir + "/SKILL.md";
    const base::EmbeddedFile* f = base::FindEmbedded(embed::builtin_skills(), path);
    ASSERT_NE(f, nullptr) << dir;
    auto s = parseSkillContent(f->data);
    ASSERT_TRUE(s.ok()) << dir;
    if (s->Name.empty()) s->Name = dir;
    s->Scope = "builtin";
    s->Path = "embed:" + path;
    parsed.push_back(*s);
  }
  std::stable_sort(parsed.begin(), parsed.end(), [](const Skill& a, const Skill& b) { return a.Name < b.Name; });
  EXPECT_EQ(BuiltinSkills(), parsed);
}

TEST(BuiltinSkills, CleanupNeedsAMarker) {
  auto tmp = base::TempDir::Create();
  ASSERT_TRUE(tmp.ok());
  const std::string home = tmp->path();
  const std::string dir = base::paths::Join({home, ".mivra/skills"});
  const auto populate = [&] {
    for (const char* name : {"openspec", "using-superpowers", "writing-plans", "mine"}) {
      ASSERT_TRUE(base::MkdirAll(base::paths::Join({dir, name}), 0755).ok());
    }
  };
  populate();
  CleanupExtractedBuiltins(home);  // no marker: nothing goes
  EXPECT_TRUE(base::Exists(base::paths::Join({dir, "openspec"})));

  ASSERT_TRUE(base::WriteFile(base::paths::Join({dir, ".builtin_version"}), "1", 0644).ok());
  CleanupExtractedBuiltins(home);
  for (const char* gone : {"openspec", "using-superpowers", "writing-plans", ".builtin_version"}) {
    EXPECT_FALSE(base::Exists(base::paths::Join({dir, gone}))) << gone;
  }
  EXPECT_TRUE(base::Exists(base::paths::Join({dir, "mine"})));
  CleanupExtractedBuiltins("");  // no home: nothing
}

}  // namespace
}  // namespace mivra::skill
