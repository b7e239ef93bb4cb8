// The workflow store: which file wins between directories and extensions,
// the name rule, saving, and the source scans the progress display uses.

#include "workflow/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/files.h"
#include "base/paths.h"

namespace mivra::workflow {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A workspace and a home directory are laid out under a temporary path and filled with small
// workflow files, to check which of them listing and loading pick and when saving refuses. The
// loader is built from the default directories of both places. The scan tests need no files: they
// pass source text straight to the functions that pull out descriptions, phase titles and expected
// agent steps without running the script.
class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : tmp_(base::TempDir::Create().value()) {
    dirs_ = DefaultDirs(tmp_.Sub("ws"), tmp_.Sub("home"));
  }
  // dirs_.Project[0] is .claude, [1] is .mivra; the same for Global.
  void put(const std::string& dir, const std::string& file, const std::string& text) {
    // A failed ASSERT returns from put alone; the calling test carries on.
    ASSERT_TRUE(base::MkdirAll(dir, 0755).ok());
    ASSERT_TRUE(base::WriteFile(base::paths::Join({dir, file}), text, 0644).ok());
  }
  // The text is placed in single quotes, so d must not contain one: the description scan would end
  // there.
  static std::string desc(const std::string& d) { return "export const meta = {description: '" + d + "'};"; }

  base::TempDir tmp_;
  Dirs dirs_;
};

TEST_F(StoreTest, DefaultDirsInOrder) {
  EXPECT_THAT(dirs_.Project, ElementsAre(tmp_.Sub("ws") + "/.claude/workflows", tmp_.Sub("ws") + "/.mivra/workflows"));
  EXPECT_THAT(dirs_.Global,
              ElementsAre(tmp_.Sub("home") + "/.claude/workflows", tmp_.Sub("home") + "/.mivra/workflows"));
  // Global directories come first here, the reverse of the order in which Load searches.
  EXPECT_THAT(New(dirs_).AllDirs(), ElementsAre(dirs_.Global[0], dirs_.Global[1], dirs_.Project[0], dirs_.Project[1]));
  // An empty base path gives no directories, rather than paths that start at the root.
  EXPECT_TRUE(DefaultDirs("", "").Project.empty());
  EXPECT_TRUE(DefaultDirs("", "").Global.empty());
}

TEST_F(StoreTest, ProjectBeatsGlobalAndListAndLoadDisagreeOnDirectoryOrder) {
  // The scope decides before the extension: the project's .js wins over the global .mjs.
  put(dirs_.Project[0], "review.js", desc("project js"));
  put(dirs_.Global[1], "review.mjs", desc("global mjs"));
  put(dirs_.Project[0], "twice.mjs", desc("claude"));
  put(dirs_.Project[1], "twice.mjs", desc("mivra"));
  // Within one directory .mjs wins over .js, for List and Load alike.
  put(dirs_.Global[0], "both.js", desc("js"));
  put(dirs_.Global[0], "both.mjs", desc("mjs"));
  put(dirs_.Global[0], "has space.mjs", "");
  // A name may have up to 64 characters, so the file with 65 is left out of the listing and the
  // next one is kept. The name with a space, the .txt file and the directory called dir.mjs are
  // left out as well.
  put(dirs_.Global[0], std::string(65, 'a') + ".mjs", "");
  put(dirs_.Global[0], std::string(64, 'b') + ".mjs", "");
  put(dirs_.Global[0], "notes.txt", "");
  ASSERT_TRUE(base::MkdirAll(dirs_.Global[0] + "/dir.mjs", 0755).ok());

  const Loader loader = New(dirs_);
  std::vector<std::string> listed;
  for (const Metadata& m : loader.List()) listed.push_back(m.Name + "|" + m.Scope + "|" + m.Description);
  // The list is sorted by name. The file with 64 letters is empty and so has no description, hence
  // the bar at its end.
  EXPECT_THAT(listed, ElementsAre(std::string(64, 'b') + "|global|", "both|global|mjs",
                                  "review|project|project js", "twice|project|mivra"));

  // Load trims blanks around the name before it applies the name rule; Save does not and refuses "
  // lead".
  EXPECT_EQ(loader.Load(" review ").value().Path, dirs_.Project[0] + "/review.js");
  EXPECT_EQ(loader.Load("review").value().Scope, "project");
  // Load stops at the first match, .claude before .mivra, whereas List above shows the .mivra file
  // for the same name.
  EXPECT_EQ(loader.Load("twice").value().Description, "claude");
  EXPECT_EQ(loader.Load("both").value().Path, dirs_.Global[0] + "/both.mjs");
  EXPECT_TRUE(loader.Load(std::string(64, 'b')).ok());
}

TEST_F(StoreTest, LoadErrors) {
  const Loader loader = New(dirs_);
  EXPECT_EQ(loader.Load("  ").error().Message(), "workflow 名不能为空");
  EXPECT_EQ(loader.Load("a/b").error().Message(), "非法 workflow 名 \"a/b\"(仅允许字母数字 . _ -)");
  EXPECT_THAT(loader.Load(std::string(65, 'a')).error().Message(), HasSubstr("非法 workflow 名"));
  // The tried paths appear in search order: project before global, .claude before .mivra, and .mjs
  // before .js in each directory.
  EXPECT_EQ(loader.Load("gone").error().Message(),
            "workflow \"gone\" 未找到 (tried: " + dirs_.Project[0] + "/gone.mjs, " + dirs_.Project[0] + "/gone.js, " +
                dirs_.Project[1] + "/gone.mjs, " + dirs_.Project[1] + "/gone.js, " + dirs_.Global[0] + "/gone.mjs, " +
                dirs_.Global[0] + "/gone.js, " + dirs_.Global[1] + "/gone.mjs, " + dirs_.Global[1] + "/gone.js)");
}

TEST_F(StoreTest, SaveRefusesBadNamesAndExistingFiles) {
  const std::string dir = tmp_.Sub("out/deep");
  EXPECT_EQ(Save(dir, " lead", "x", Overwrite::kNo).error().Message(),
            "非法 workflow 名 \" lead\"(仅允许字母数字 . _ -,kebab-case)");
  EXPECT_FALSE(Save(dir, std::string(65, 'a'), "x", Overwrite::kNo).ok());

  // The test does not create out/deep, so success shows that Save makes the missing directories
  // itself.
  base::Result<std::string> path = Save(dir, "fresh", "source", Overwrite::kNo);
  ASSERT_TRUE(path.ok()) << path.error().Message();
  EXPECT_EQ(*path, dir + "/fresh.mjs");
  EXPECT_EQ(base::ReadFile(*path).value(), "source");
  struct stat st {};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  EXPECT_EQ(Save(dir, "fresh", "again", Overwrite::kNo).error().Message(), "workflow \"fresh\" 已存在(换个名字或先删)");
  // An existing .js blocks the save although Save writes .mjs; otherwise the new file would hide
  // the old one from Load.
  put(dir, "old.js", "");
  EXPECT_FALSE(Save(dir, "old", "new", Overwrite::kNo).ok());
  EXPECT_TRUE(Save(dir, "fresh", "again", Overwrite::kYes).ok());
  EXPECT_EQ(base::ReadFile(*path).value(), "again");

  // A regular file cannot have a directory below it, so the save fails at creating its directory.
  put(tmp_.path(), "file", "");
  EXPECT_THAT(Save(tmp_.Sub("file/sub"), "x", "", Overwrite::kNo).error().Message(), HasSubstr("创建目录失败: "));
}

TEST(ScanTest, Description) {
  // The value ends at the next quote character even if it is of another kind, so the apostrophe
  // cuts "it's here" down to "it". Blanks around the value are trimmed.
  const std::pair<const char*, const char*> cases[] = {
      {R"(meta = { description: "it's here" })", "it"},
      {"description : `  padded  `", "padded"},
      {"description: ''", ""},
      {"no such key", ""},
  };
  for (const auto& [src, want] : cases) EXPECT_EQ(scanDescription(src), want) << src;
}

TEST(ScanTest, PhaseTitles) {
  EXPECT_THAT(parsePhaseTitles("phases: [\n {title: '  A '},\n {title: '   '},\n {title: \"B\"} ]"),
              ElementsAre("A", "B"));
  // The list ends at the first closing bracket, even one inside a title: the text is cut after x,
  // and late is never reached.
  EXPECT_THAT(parsePhaseTitles("phases: [{title: 'x]y'}, {title: 'late'}]"), ElementsAre("x"));
  EXPECT_TRUE(parsePhaseTitles("export default 1").empty());
}

TEST(ScanTest, ExpectedStepsFollowPhaseMarks) {
  const std::string src = R"(
    await agent('early', {label: 'first'});
    phase('Collect');
    await agent('x', {label: '收集', model: "pro"});
    await agent('s', {label: 'nested', schema: {type: 'object'}});
    phase("Report");
    await agent('y', {label: `写报告`});
    await agent('t', {label: `item ${i}`});
  )";
  // The call before the first mark gets an empty phase. The call labelled nested, which has an
  // object as schema, yields no step, while the braces in the backquoted label are kept as
  // written.
  EXPECT_THAT(parseExpectedSteps(src),
              ElementsAre(ExpectedStep{"", "first", ""}, ExpectedStep{"Collect", "收集", "pro"},
                          ExpectedStep{"Report", "写报告", ""}, ExpectedStep{"Report", "item ${i}", ""}));
}

}  // namespace
}  // namespace mivra::workflow
