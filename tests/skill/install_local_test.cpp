#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/fd.h"
#include "base/files.h"
#include "base/paths.h"
#include "skill/install.h"
#include "tests/support/temp_home.h"

namespace mivra::skill {
namespace {

namespace fs = std::filesystem;
using base::paths::Join;

std::string skillText(const std::string& name) { return "---\nname: " + name + "\ndescription: d " + name + "\n---\nbody\n"; }

class SkillInstallLocalTest : public testing::TempHomeTest {
 protected:
  std::string home() const { return home_.Path().string(); }
  std::string installed(const std::string& name) const { return Join({home(), ".mivra/skills", name}); }

  // Writes <home>/src/<dir>/SKILL.md and returns the directory.
  std::string source(const std::string& dir, const std::string& name) const {
    const std::string d = Join({home(), "src", dir});
    EXPECT_TRUE(base::MkdirAll(d, 0755).ok());
    EXPECT_TRUE(base::WriteFile(Join({d, "SKILL.md"}), skillText(name), 0644).ok());
    return d;
  }
};

TEST_F(SkillInstallLocalTest, CopiesTreeAndListsIt) {
  const std::string src = source("alpha", "alpha");
  ASSERT_TRUE(base::MkdirAll(Join({src, "scripts/deep"}), 0755).ok());
  ASSERT_TRUE(base::WriteFile(Join({src, "scripts/deep/run.sh"}), "echo hi\n", 0755).ok());
  source("beta", "aaa-first");

  auto name = Install("  " + src + "  ");
  ASSERT_TRUE(name.ok()) << name.error().Message();
  EXPECT_EQ(*name, "alpha");
  ASSERT_TRUE(Install(Join({home(), "src/beta"})).ok());

  EXPECT_EQ(base::ReadFile(Join({installed("alpha"), "scripts/deep/run.sh"})).value_or(""), "echo hi\n");
  struct stat st {};
  ASSERT_EQ(::stat(Join({installed("alpha"), "scripts/deep/run.sh"}).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u) << "permission bits of the source are not kept";

  auto list = InstalledList();
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].Name, "aaa-first");  // keyed and sorted by front-matter name
  EXPECT_EQ((*list)[1].Name, "alpha");
  EXPECT_EQ((*list)[1].Scope, "global");
  EXPECT_EQ((*list)[1].Path, Join({installed("alpha"), "SKILL.md"}));
}

TEST_F(SkillInstallLocalTest, EmptyListWithoutInstallDir) {
  auto list = InstalledList();
  ASSERT_TRUE(list.ok());
  EXPECT_TRUE(list->empty());
}

TEST_F(SkillInstallLocalTest, TildeFormsNameHomeEntries) {
  source("tilde", "tilde");
  for (const std::string form : {"~/src/tilde", "~src/tilde"}) {
    auto name = Install(form);
    ASSERT_TRUE(name.ok()) << form << ": " << name.error().Message();
    EXPECT_EQ(*name, "tilde");
    ASSERT_TRUE(Delete("tilde").ok());
  }
}

// A skill folder must not carry files from elsewhere on the disk into the
// install directory through a symbolic link; links inside the folder are
// copied as the files they lead to.
TEST_F(SkillInstallLocalTest, LinksOutOfTheSourceAreLeftOut) {
  const std::string src = source("linked", "linked");
  const std::string secret = Join({home(), "secret.txt"});
  ASSERT_TRUE(base::WriteFile(secret, "key", 0600).ok());
  ASSERT_TRUE(base::MkdirAll(Join({home(), "outside-dir"}), 0755).ok());
  ASSERT_TRUE(base::WriteFile(Join({home(), "outside-dir/id"}), "key", 0600).ok());
  ASSERT_EQ(::symlink(secret.c_str(), Join({src, "leak.txt"}).c_str()), 0);
  ASSERT_EQ(::symlink("../../outside-dir", Join({src, "leakdir"}).c_str()), 0);
  ASSERT_EQ(::symlink("SKILL.md", Join({src, "alias.md"}).c_str()), 0);

  ASSERT_TRUE(Install(src).ok());
  EXPECT_FALSE(base::Exists(Join({installed("linked"), "leak.txt"})));
  EXPECT_FALSE(base::Exists(Join({installed("linked"), "leakdir"})));
  const std::string alias = Join({installed("linked"), "alias.md"});
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(alias)));
  EXPECT_EQ(base::ReadFile(alias).value_or(""), skillText("linked"));
}

// Reading a FIFO would wait for a writer forever, holding the install lock.
TEST_F(SkillInstallLocalTest, SpecialFileFailsTheCopy) {
  const std::string src = source("piped", "piped");
  ASSERT_EQ(::mkfifo(Join({src, "pipe"}).c_str(), 0644), 0);
  auto r = Install(src);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "read " + Join({src, "pipe"}) + ": not a regular file");
  EXPECT_FALSE(base::Exists(installed("piped")));
}

// Opening a device node can already act on the device, so a special file is
// refused on its status, never opened (inotify sees every open of it).
TEST_F(SkillInstallLocalTest, SpecialFileIsRefusedWithoutBeingOpened) {
  const std::string src = source("watched", "watched");
  const std::string pipe = Join({src, "pipe"});
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  base::UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(watch.Valid());
  ASSERT_GE(::inotify_add_watch(watch.Get(), pipe.c_str(), IN_OPEN), 0);
  ASSERT_FALSE(Install(src).ok());
  char buf[4096];
  EXPECT_EQ(::read(watch.Get(), buf, sizeof buf), -1) << "the FIFO was opened";
  EXPECT_EQ(errno, EAGAIN);
}

TEST_F(SkillInstallLocalTest, ExistingTargetIsLeftUntouched) {
  const std::string src = source("dup", "dup");
  ASSERT_TRUE(Install(src).ok());
  ASSERT_TRUE(base::WriteFile(Join({installed("dup"), "mine.txt"}), "keep", 0644).ok());
  auto again = Install(src);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().Message(),
            "skill 目录已存在:" + installed("dup") + "(请先 /skill-delete dup)");
  EXPECT_EQ(base::ReadFile(Join({installed("dup"), "mine.txt"})).value_or(""), "keep");
}

// The existence test and the copy of one install never interleave with
// another's: of several installs of one name exactly one succeeds.
TEST_F(SkillInstallLocalTest, ConcurrentInstallsOfOneNameYieldOneSkill) {
  const std::string src = source("race", "race");
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(base::WriteFile(Join({src, std::to_string(i)}), "x", 0644).ok());
  std::atomic<int> ok{0}, exists{0};
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 6; ++i) {
      threads.emplace_back([&] {
        auto r = Install(src);
        if (r.ok()) ++ok;
        if (!r.ok() && r.error().Message().starts_with("skill 目录已存在")) ++exists;
      });
    }
  }
  EXPECT_EQ(ok.load(), 1);
  EXPECT_EQ(exists.load(), 5);
}

TEST_F(SkillInstallLocalTest, RefusedSources) {
  const std::string noSkill = Join({home(), "src/empty"});
  ASSERT_TRUE(base::MkdirAll(noSkill, 0755).ok());
  const std::string file = Join({home(), "src/file.md"});
  ASSERT_TRUE(base::WriteFile(file, "x", 0644).ok());
  source("bad name", "bad");
  const std::string unknown = "无法识别 source(支持 https://github.com/... 或本地路径):";
  const struct {
    std::string source;
    std::string error;
  } cases[] = {
      {"   ", "source 不能为空"},
      {"https://gitlab.com/o/r", unknown + "https://gitlab.com/o/r"},
      {"http://example.com/o/r", unknown + "http://example.com/o/r"},
      {"HTTPS://github.com/o/r", unknown + "HTTPS://github.com/o/r"},
      {"C:\\skills\\x", unknown + "C:\\skills\\x"},
      {"relative/dir", unknown + "relative/dir"},
      {Join({home(), "missing"}), "路径不存在或不可访问:" + Join({home(), "missing"})},
      {file, "只支持目录拷贝(目录里要含 SKILL.md):" + file},
      {noSkill, "源目录里没有 SKILL.md:" + noSkill},
      {Join({home(), "src/bad name"}), "目录名 \"bad name\" 不合法(仅允许字母数字 . _ -)"},
  };
  for (const auto& c : cases) {
    auto r = Install(c.source);
    ASSERT_FALSE(r.ok()) << c.source;
    EXPECT_EQ(r.error().Message(), c.error);
  }
}

TEST_F(SkillInstallLocalTest, DeleteRemovesOnlyManagedSkills) {
  ASSERT_TRUE(Install(source("gone", "gone")).ok());
  ASSERT_TRUE(Delete(" gone ").ok());
  EXPECT_FALSE(base::Exists(installed("gone")));

  const std::string unmanaged = installed("plain");
  ASSERT_TRUE(base::MkdirAll(unmanaged, 0755).ok());
  ASSERT_TRUE(base::WriteFile(Join({unmanaged, "notes.txt"}), "x", 0644).ok());
  const std::string dir = Join({home(), ".mivra/skills"});
  const struct {
    std::string name;
    std::string error;
  } cases[] = {
      {"plain", "skill \"plain\" 不在 ~/.mivra/skills/ 下,mivra 不管理它,无法删除"},
      {".", "非法路径(疑似越界):" + dir},
      {"..", "非法路径(疑似越界):" + Join({home(), ".mivra"})},
      {"a/b", "非法 skill 名 \"a/b\"(仅允许字母数字 . _ -)"},
      {"", "非法 skill 名 \"\"(仅允许字母数字 . _ -)"},
  };
  for (const auto& c : cases) {
    auto r = Delete(c.name);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().Message(), c.error);
  }
  EXPECT_TRUE(base::Exists(Join({unmanaged, "notes.txt"})));
}

TEST(SkillGitHubURL, Parse) {
  const struct {
    std::string url;
    std::string clone, branch, sub, name;
  } cases[] = {
      {"https://github.com/o/r", "https://github.com/o/r", "", "", "r"},
      {"https://github.com/o/r.git/", "https://github.com/o/r", "", "", "r"},
      {"http://github.com/o/r", "https://github.com/o/r", "", "", "r"},
      {"https://github.com/o/r/tree/main", "https://github.com/o/r", "main", "", "r"},
      {"https://github.com/o/r/tree/dev/skills/a/b/", "https://github.com/o/r", "dev", "skills/a/b", "b"},
      {"https://github.com/o/r/issues/3", "https://github.com/o/r", "", "", "r"},
      {"https://github.com/o/r/tree", "https://github.com/o/r", "", "", "r"},
  };
  for (const auto& c : cases) {
    auto p = parseGitHubInstallURL(c.url);
    ASSERT_TRUE(p.ok()) << c.url << ": " << p.error().Message();
    EXPECT_EQ(p->CloneURL, c.clone) << c.url;
    EXPECT_EQ(p->Branch.value_or(""), c.branch) << c.url;
    EXPECT_EQ(p->SubDir.value_or(""), c.sub) << c.url;
    EXPECT_EQ(p->Name, c.name) << c.url;
  }
  const struct {
    std::string url, error;
  } bad[] = {
      {"https://github.com/o/r/blob/main/SKILL.md", "URL 指向文件而非目录,请改成 /tree/<branch>/<dir> 形式"},
      {"https://github.com/o", "不是合法 GitHub URL: https://github.com/o"},
      {"https://github.com//r", "不是合法 GitHub URL: https://github.com//r"},
      {"https://example.com/o/r", "不是合法 GitHub URL: https://example.com/o/r"},
  };
  for (const auto& c : bad) {
    auto p = parseGitHubInstallURL(c.url);
    ASSERT_FALSE(p.ok()) << c.url;
    EXPECT_EQ(p.error().Message(), c.error);
  }
}

}  // namespace
}  // namespace mivra::skill
