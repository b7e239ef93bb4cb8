// Installs from repositories on the code host, served here by local bare
// repositories: the test's git configuration rewrites the host's address to
// them with url.<base>.insteadOf, as a user's own configuration could.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "base/files.h"
#include "base/paths.h"
#include "base/process.h"
#include "skill/install.h"
#include "tests/support/http_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_home.h"

namespace mivra::skill {
namespace {

namespace fs = std::filesystem;
using base::paths::Join;
using testing::ScopedEnv;

const std::string kSkill = "---\nname: x\ndescription: d\n---\nbody\n";

class SkillInstallGitTest : public testing::TempHomeTest {
 protected:
  void SetUp() override {
    auto t = base::TempDir::Create("skill-git-");
    ASSERT_TRUE(t.ok());
    tmp_.emplace(std::move(t).value());
    repos_ = tmp_->Sub("repos");
    ASSERT_TRUE(base::MkdirAll(repos_, 0755).ok());
    ASSERT_TRUE(base::MkdirAll(tmp_->Sub("tmp"), 0700).ok());
    ASSERT_TRUE(base::WriteFile(tmp_->Sub("gitconfig"), gitConfig(), 0644).ok());
    env_.emplace_back(std::make_unique<ScopedEnv>("GIT_CONFIG_GLOBAL", tmp_->Sub("gitconfig")));
    env_.emplace_back(std::make_unique<ScopedEnv>("GIT_CONFIG_NOSYSTEM", "1"));
    env_.emplace_back(std::make_unique<ScopedEnv>("TMPDIR", tmp_->Sub("tmp")));
  }

  std::string gitConfig() const {
    return "[user]\n\tname = t\n\temail = t@example.com\n[init]\n\tdefaultBranch = main\n"
           "[url \"file://" + repos_ + "/\"]\n\tinsteadOf = https://github.com/\n"
           "[url \"" + server_.Url("/private/") + "\"]\n\tinsteadOf = https://github.com/private/\n";
  }

  static void git(const std::string& dir, std::vector<std::string> args) {
    base::SpawnOptions o;
    o.argv = {"git"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.dir = dir;
    o.output = base::OutputTo::kJoint;
    auto r = base::Capture(std::chrono::seconds(30), o);
    ASSERT_TRUE(r.ok() && r->status.ok()) << (r.ok() ? r->out : r.error().Message());
  }

  static void writeFiles(const std::string& dir, const std::map<std::string, std::string>& files) {
    for (const auto& [path, text] : files) {
      ASSERT_TRUE(base::MkdirAll(base::paths::Dir(Join({dir, path})), 0755).ok());
      ASSERT_TRUE(base::WriteFile(Join({dir, path}), text, 0644).ok());
    }
  }

  // A bare repository at <repos>/acme/<name> whose branch main holds files;
  // branch other holds otherFiles when given. Returns the work tree.
  std::string repo(const std::string& name, const std::map<std::string, std::string>& files,
                   const std::map<std::string, std::string>& otherFiles = {}) {
    const std::string work = tmp_->Sub("work-" + name);
    EXPECT_TRUE(base::MkdirAll(work, 0755).ok());
    git(work, {"init", "-q"});
    writeFiles(work, files);
    git(work, {"add", "-A"});
    git(work, {"commit", "-qm", "main"});
    if (!otherFiles.empty()) {
      git(work, {"checkout", "-qb", "other"});
      writeFiles(work, otherFiles);
      git(work, {"add", "-A"});
      git(work, {"commit", "-qm", "other"});
      git(work, {"checkout", "-q", "main"});
    }
    git(tmp_->path(), {"clone", "-q", "--bare", work, Join({repos_, "acme", name})});
    return work;
  }

  std::string installed(const std::string& name) const { return Join({home_.Path().string(), ".mivra/skills", name}); }

  bool tempClonesLeft() const { return !fs::is_empty(tmp_->Sub("tmp")); }

  testing::TestHttpServer server_;
  std::optional<base::TempDir> tmp_;
  std::string repos_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

TEST_F(SkillInstallGitTest, RepositoryRootKeepsGitAndUsesHttps) {
  repo("solo", {{"SKILL.md", kSkill}, {"notes.md", "n"}});
  auto name = Install("https://github.com/acme/solo.git/");
  ASSERT_TRUE(name.ok()) << name.error().Message();
  EXPECT_EQ(*name, "solo");
  EXPECT_TRUE(base::Exists(Join({installed("solo"), "notes.md"})));
  EXPECT_TRUE(base::Exists(Join({installed("solo"), ".git"})));

  // Only the https form is redirected to the local repositories here, so this
  // succeeds only when a plain-http address is fetched over https.
  ASSERT_TRUE(Delete("solo").ok());
  name = Install("http://github.com/acme/solo");
  ASSERT_TRUE(name.ok()) << name.error().Message();
}

// The host is found in the address itself: a letter before it whose lower
// case is shorter (the Kelvin sign, three bytes, lowers to "k") must not shift
// what is taken as owner and repository.
TEST(SkillGitHubAddress, PartsAreCutFromTheAddressAsWritten) {
  auto url = parseGitHubInstallURL("https://user\u212A@GitHub.com/acme/solo/tree/main/sub");
  ASSERT_TRUE(url.ok()) << url.error().Message();
  EXPECT_EQ(url->CloneURL, "https://user\u212A@GitHub.com/acme/solo");
  EXPECT_EQ(url->Branch, "main");
  EXPECT_EQ(url->SubDir, "sub");
  EXPECT_EQ(url->Name, "sub");
}

TEST_F(SkillInstallGitTest, TreeAddressClonesThatBranch) {
  repo("multi", {{"SKILL.md", kSkill}, {"from-main", "m"}}, {{"from-other", "o"}});
  auto name = Install("https://github.com/acme/multi/tree/other");
  ASSERT_TRUE(name.ok()) << name.error().Message();
  EXPECT_TRUE(base::Exists(Join({installed("multi"), "from-other"})));
}

TEST_F(SkillInstallGitTest, SubDirectoryIsCopiedWithoutLinksOut) {
  const std::string outside = tmp_->Sub("secret");
  ASSERT_TRUE(base::WriteFile(outside, "key", 0600).ok());
  const std::string work = repo("pack", {{"README.md", "r"},
                                         {"skills/a/b/SKILL.md", kSkill},
                                         {"skills/a/b/ref/guide.md", "g"},
                                         {"skills/a/c/SKILL.md", kSkill}});
  ASSERT_EQ(::symlink(outside.c_str(), Join({work, "skills/a/b/leak"}).c_str()), 0);
  git(work, {"add", "-A"});
  git(work, {"commit", "-qm", "link"});
  git(work, {"push", "-q", Join({repos_, "acme/pack"}), "main"});

  auto name = Install("https://github.com/acme/pack/tree/main/skills/a/b");
  ASSERT_TRUE(name.ok()) << name.error().Message();
  EXPECT_EQ(*name, "b");
  EXPECT_EQ(base::ReadFile(Join({installed("b"), "ref/guide.md"})).value_or(""), "g");
  EXPECT_FALSE(base::Exists(Join({installed("b"), "leak"})));
  EXPECT_FALSE(base::Exists(Join({installed("b"), ".git"})));
  EXPECT_FALSE(base::Exists(Join({installed("b"), "README.md"})));
  EXPECT_FALSE(tempClonesLeft());
}

TEST_F(SkillInstallGitTest, FailuresLeaveNothingBehind) {
  const std::string work = repo("bare", {{"README.md", "r"}, {"skills/none/x.md", "x"}});
  ASSERT_EQ(::symlink(tmp_->path().c_str(), Join({work, "skills/out"}).c_str()), 0);
  git(work, {"add", "-A"});
  git(work, {"commit", "-qm", "link"});
  git(work, {"push", "-q", Join({repos_, "acme/bare"}), "main"});

  const struct {
    std::string url, prefix, suffix;
  } cases[] = {
      {"https://github.com/acme/bare", "仓库根目录没有 SKILL.md。如果是多 skill 仓库",
       "请改 URL 指定子目录:.../tree/<branch>/<skill-dir>"},
      {"https://github.com/acme/bare/tree/main/skills/none", "仓库子路径 \"skills/none\" 下没有 SKILL.md", ""},
      {"https://github.com/acme/bare/tree/main/skills/out", "子路径越界:skills/out", ""},
      {"https://github.com/acme/missing", "git clone 失败:exit status 128\n", ""},
      {"https://github.com/acme/bare/tree/nobranch/skills/none", "git clone 失败:exit status 128\n", ""},
      {"https://github.com/private/repo", "git clone 失败:exit status 128\n", ""},
      {"https://github.com/acme/my repo", "从 URL 推出的目录名 \"my repo\" 不合法", ""},
      {"https://github.com/acme/bare/tree/main/x/..", "从 URL 推出的目录名 \"..\" 不合法", ""},
  };
  // The private repository asks for credentials, which nobody can type here.
  server_.Route("/private/repo/info/refs",
                testing::Answer::Text("auth", 401).Header("WWW-Authenticate", "Basic realm=\"x\""));
  for (const auto& c : cases) {
    auto r = Install(c.url);
    ASSERT_FALSE(r.ok()) << c.url;
    EXPECT_TRUE(r.error().Message().starts_with(c.prefix)) << r.error().Message();
    EXPECT_TRUE(r.error().Message().ends_with(c.suffix)) << r.error().Message();
  }
  EXPECT_FALSE(base::Exists(installed("bare")));
  EXPECT_FALSE(base::Exists(installed("missing")));
  EXPECT_FALSE(base::Exists(installed("out")));
  EXPECT_FALSE(tempClonesLeft());
}

TEST_F(SkillInstallGitTest, ExistingTargetAndMissingGit) {
  ASSERT_TRUE(base::MkdirAll(Join({installed("taken"), "keep"}), 0755).ok());
  auto r = Install("https://github.com/acme/taken");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "skill 目录已存在:" + installed("taken") + "(请先 /skill-delete taken)");
  EXPECT_TRUE(base::Exists(Join({installed("taken"), "keep"})));

  ScopedEnv path("PATH", tmp_->Sub("no-such-dir"));
  r = Install("https://github.com/acme/solo");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(),
            "未找到 git 可执行文件,请先安装(macOS:`brew install git`;Ubuntu:`sudo apt install git`)");
}

}  // namespace
}  // namespace mivra::skill
