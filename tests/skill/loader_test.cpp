/*
 * Builds skill directories in a temporary tree and checks which SKILL.md files the loader lists
 * and loads. The fixture names one workspace and two global directories, write fills them, and
 * loader adds a third global directory between those two. List and Load are tested against each
 * other because they settle duplicate names differently, yet a name offered by List must be
 * loadable. Further tests cover names that try to leave the directory, symbolic links and the
 * catalogue text made from the list.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "base/files.h"
#include "base/paths.h"
#include "skill/skill.h"

namespace mivra::skill {
namespace {

using base::paths::Join;

class SkillLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = base::TempDir::Create();
    ASSERT_TRUE(t.ok());
    // The optional lets the directory be made here, where ASSERT can end the test, rather than in
    // a constructor. The paths below depend on it.
    tmp_.emplace(std::move(t).value());
    agents_ = tmp_->Sub("home/.agents/skills");
    mivraHome_ = tmp_->Sub("home/.mivra/skills");
    workspace_ = tmp_->Sub("ws/.mivra/skills");
  }

  // Writes <dir>/<sub>/SKILL.md and returns its path.
  std::string write(const std::string& dir, const std::string& sub, const std::string& text) {
    const std::string d = Join({dir, sub});
    EXPECT_TRUE(base::MkdirAll(d, 0755).ok());
    const std::string path = Join({d, "SKILL.md"});
    EXPECT_TRUE(base::WriteFile(path, text, 0644).ok());
    return path;
  }

  // The values go into the YAML unquoted, so they must be plain scalars. The body ends in a
  // newline that Load strips: LoadPrecedence expects "body of dup".
  static std::string front(const std::string& name, const std::string& description) {
    return "---\nname: " + name + "\ndescription: " + description + "\n---\nbody of " + name + "\n";
  }

  // The order of the global directories matters. For a name found in several, Load takes the first
  // directory, while List keeps the entry from the last.
  Loader loader() const { return New({workspace_}, {agents_, tmp_->Sub("home/.claude/skills"), mivraHome_}); }

  // The result points into the list and is valid as long as the list is; null means the name is
  // absent.
  static const Metadata* find(const std::vector<Metadata>& list, const std::string& name) {
    auto it = std::find_if(list.begin(), list.end(), [&](const Metadata& m) { return m.Name == name; });
    return it == list.end() ? nullptr : &*it;
  }

  std::optional<base::TempDir> tmp_;
  std::string agents_, mivraHome_, workspace_;
};

TEST_F(SkillLoaderTest, ListPrecedenceAndOrder) {
  write(agents_, "dup", front("dup", "from agents"));
  const std::string mivraDup = write(mivraHome_, "dup", front("dup", "from mivra"));
  const std::string wsSpec = write(workspace_, "openspec", front("openspec", "workspace copy"));
  const std::string bare = write(workspace_, "bare", "no front matter\n");
  write(workspace_, "foo", front("bar", "renamed"));

  const auto list = loader().List();
  ASSERT_TRUE(std::is_sorted(list.begin(), list.end(),
                             [](const Metadata& a, const Metadata& b) { return a.Name < b.Name; }));
  // The 17 is the number of built-in skills, openspec included, so a change to that set has to be
  // followed here.
  EXPECT_EQ(list.size(), 17u + 3u);  // dup, bare, bar; openspec replaces the built-in
  EXPECT_EQ(*find(list, "dup"), (Metadata{"dup", "from mivra", "global", mivraDup}));
  EXPECT_EQ(*find(list, "openspec"), (Metadata{"openspec", "workspace copy", "workspace", wsSpec}));
  // Without front matter the folder name serves as the skill name and the description stays empty.
  EXPECT_EQ(*find(list, "bare"), (Metadata{"bare", "", "workspace", bare}));
  EXPECT_NE(find(list, "bar"), nullptr);
  EXPECT_EQ(find(list, "foo"), nullptr);
  EXPECT_EQ(find(list, "brainstorming")->Scope, "builtin");
  EXPECT_EQ(find(list, "brainstorming")->Path, "embed:skills/brainstorming/SKILL.md");
}

TEST_F(SkillLoaderTest, LoadPrecedence) {
  const std::string agentsDup = write(agents_, "dup", front("dup", "from agents"));
  write(mivraHome_, "dup", front("dup", "from mivra"));
  write(workspace_, "openspec", front("openspec", "workspace copy"));
  write(workspace_, "foo", front("bar", "renamed"));
  const Loader l = loader();

  auto dup = l.Load("dup");  // the first global directory that has it
  ASSERT_TRUE(dup.ok());
  EXPECT_EQ(dup->Path, agentsDup);
  EXPECT_EQ(dup->Scope, "global");
  EXPECT_EQ(dup->Body, "body of dup");

  auto loaded = l.Load("openspec");
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->Scope, "workspace");

  // A folder whose front matter names it otherwise loads under both names:
  // the folder's and the one the catalogue offers.
  for (const char* name : {"foo", "bar"}) {
    auto renamed = l.Load(name);
    ASSERT_TRUE(renamed.ok()) << name << ": " << renamed.error().Message();
    EXPECT_EQ(renamed->Name, "bar");
    EXPECT_EQ(renamed->Description, "renamed");
    EXPECT_EQ(renamed->Scope, "workspace");
  }
  // The temporary list lives until the end of the full expression, so the pointer from find is
  // still good inside FolderName. The folder comes from the path, not from the front matter name.
  EXPECT_EQ(FolderName(*find(l.List(), "bar")), "foo");

  // With no directories given the built-ins still answer, and the blanks around the name are
  // trimmed before the lookup.
  auto builtin = New({}, {}).Load("  openspec ");
  ASSERT_TRUE(builtin.ok());
  EXPECT_EQ(builtin->Scope, "builtin");
  EXPECT_FALSE(builtin->Body.empty());
}

TEST_F(SkillLoaderTest, LoadErrors) {
  const Loader l = loader();
  auto blank = l.Load(" \t");
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().Message(), "skill name 不能为空");

  // The message names the paths in the order they were tried: workspace, the global directories as
  // passed to New, then the built-ins.
  auto missing = l.Load("nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Message(),
            "skill \"nope\" 未找到 (tried: " + Join({workspace_, "nope/SKILL.md"}) + ", " +
                Join({agents_, "nope/SKILL.md"}) + ", " + tmp_->Sub("home/.claude/skills/nope/SKILL.md") + ", " +
                Join({mivraHome_, "nope/SKILL.md"}) + ", builtins)");

  // A broken file is the answer; the built-in of that name is not tried.
  write(workspace_, "openspec", "---\nname: [x\n---\n");
  // The unclosed "[x" is invalid YAML. Falling back to the built-in would hide the user's mistake
  // behind a skill that seems to work.
  auto broken = l.Load("openspec");
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().Message().starts_with("解析 frontmatter: "));
}

// Every name the catalogue offers from a directory can be loaded by it,
// whatever characters the directory name holds.
TEST_F(SkillLoaderTest, AnySingleElementNameLoads) {
  // Each is one path element, which is what counts here; "a..b" is fine as a folder name although
  // the installer refuses it inside a zip.
  const std::vector<std::string> names = {"代码审查", "my skill", "a..b", "semi;colon", ".hidden"};
  for (const auto& n : names) write(workspace_, n, front(n, "d"));
  // Load treats a backslash as a separator and trims the name, so such
  // directories are not offered.
  write(workspace_, "x\\y", "no front matter");
  write(workspace_, " padded", "no front matter");
  // The empty third argument leaves out the built-ins, so the count below covers the workspace
  // alone.
  const Loader l = New({workspace_}, {}, {});
  EXPECT_EQ(l.List().size(), names.size());
  for (const Metadata& m : l.List()) {
    auto s = l.Load(m.Name);
    ASSERT_TRUE(s.ok()) << m.Name << ": " << s.error().Message();
    // Equal paths show that the name led back to the listed file and not to another skill of that
    // name.
    EXPECT_EQ(s->Path, m.Path);
  }
}

// Names that are not a single path element reach no directory.
TEST_F(SkillLoaderTest, TraversalNamesAreRefused) {
  // A real skill sits just above the skill directory, where "../escape" would find it. Without it
  // a refusal would look the same as a missing file.
  write(tmp_->Sub("ws/.mivra"), "escape", front("escape", "outside the skill directory"));
  // This one catches names that get shortened: "a\0b" cut at the null byte, or "a/" without its
  // slash, would load it. The explicit length 3 below keeps the null byte in the string.
  write(workspace_, "a", front("a", "cut short"));
  const Loader l = loader();
  for (const std::string& name : std::vector<std::string>{"../escape", "x/../../escape", "..\\escape", "a/b", "a/",
                                                          ".", "..", std::string("a\0b", 3)}) {
    auto s = l.Load(name);
    ASSERT_FALSE(s.ok()) << name;
    // The empty list after "tried:" shows that no path was even built from the name.
    EXPECT_TRUE(s.error().Message().ends_with("未找到 (tried: , builtins)")) << s.error().Message();
  }
}

TEST_F(SkillLoaderTest, SymbolicLinks) {
  const std::string elsewhere = tmp_->Sub("elsewhere");
  const std::string outside = write(elsewhere, "secret", front("secret", "outside"));
  write(elsewhere, "linked", front("linked", "kept in a dotfiles tree"));
  ASSERT_TRUE(base::MkdirAll(workspace_, 0755).ok());
  // A skill directory that is itself a link is fine for Load; List does not
  // follow it.
  ASSERT_EQ(symlink(Join({elsewhere, "linked"}).c_str(), Join({workspace_, "linkdir"}).c_str()), 0);
  // A SKILL.md that leads out of its skill directory is refused, also inside
  // a linked skill directory.
  ASSERT_TRUE(base::MkdirAll(Join({workspace_, "linkfile"}), 0755).ok());
  ASSERT_EQ(symlink(outside.c_str(), Join({workspace_, "linkfile/SKILL.md"}).c_str()), 0);
  ASSERT_TRUE(base::MkdirAll(Join({elsewhere, "leaky"}), 0755).ok());
  ASSERT_EQ(symlink(outside.c_str(), Join({elsewhere, "leaky/SKILL.md"}).c_str()), 0);
  // The link to the directory is acceptable by itself, but SKILL.md in the real directory leads on
  // to elsewhere/secret. The check therefore has to compare resolved paths, not the spelling under
  // the workspace.
  ASSERT_EQ(symlink(Join({elsewhere, "leaky"}).c_str(), Join({workspace_, "leakydir"}).c_str()), 0);
  // A link that stays inside its skill directory is fine.
  write(workspace_, "inner", "");
  ASSERT_TRUE(base::WriteFile(Join({workspace_, "inner/real.md"}), front("inner", "ok"), 0644).ok());
  // write left a regular SKILL.md, which must go before a link can take its name. The target
  // "real.md" is relative and so resolves within inner.
  ASSERT_EQ(unlink(Join({workspace_, "inner/SKILL.md"}).c_str()), 0);
  ASSERT_EQ(symlink("real.md", Join({workspace_, "inner/SKILL.md"}).c_str()), 0);

  const Loader l = loader();
  const auto list = l.List();
  // "secret" and "linked" are front matter names and the others folder names; List could show a
  // followed link under either.
  for (const char* name : {"secret", "linked", "linkdir", "linkfile", "leakydir"}) {
    EXPECT_EQ(find(list, name), nullptr) << name;
  }
  ASSERT_NE(find(list, "inner"), nullptr);
  EXPECT_EQ(find(list, "inner")->Description, "ok");

  for (const char* name : {"linkfile", "leakydir"}) {
    auto s = l.Load(name);
    ASSERT_FALSE(s.ok()) << name;
    EXPECT_NE(s.error().Message().find("符号链接指向技能目录之外"), std::string::npos) << s.error().Message();
  }
  for (const auto& [name, description] : {std::pair{"linkdir", "kept in a dotfiles tree"}, std::pair{"inner", "ok"}}) {
    auto s = l.Load(name);
    ASSERT_TRUE(s.ok()) << name << ": " << s.error().Message();
    EXPECT_EQ(s->Description, description);
  }
}

TEST_F(SkillLoaderTest, CatalogLines) {
  write(workspace_, "bare", "text only");
  const Loader l = New({workspace_}, {}, {});
  EXPECT_EQ(buildSkillCatalog(nullptr), "");
  EXPECT_EQ(buildSkillCatalog(&l), "- bare: (无 description)\n");
  // The loader is not rebuilt, yet the next catalogue contains alpha: the directories are read
  // again on each List, and the lines follow its sorting by name.
  write(workspace_, "alpha", front("alpha", "first"));
  EXPECT_EQ(buildSkillCatalog(&l), "- alpha: first\n- bare: (无 description)\n");
  EXPECT_EQ(l.AllDirs(), std::vector<std::string>{workspace_});
}

}  // namespace
}  // namespace mivra::skill
