// `mivra upgrade` against a fake code host: the installer runs only when its
// signature checks out, and its exit status becomes the program's result.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/files.h"
#include "tests/support/http_server.h"
#include "tests/support/run_mivra.h"
#include "tests/support/signing_key.h"
#include "tests/support/temp_home.h"

namespace mivra::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Both paths follow from the environment set in upgrade(): the base URL's /gh or /gitee, then
// owner acme and repo tool. Change one side and the other must follow, or the requests miss these
// routes.
constexpr const char* kGitHubScript = "/gh/acme/tool/main/scripts/install.sh";
constexpr const char* kGiteeScript = "/gitee/acme/tool/raw/main/scripts/install.sh";

class UpgradeTest : public TempHomeTest {
 protected:
  void SetUp() override {
    auto tmp = base::TempDir::Create();
    ASSERT_TRUE(tmp.ok());
    tmp_.emplace(std::move(tmp).value());
    // The marker lies beside tmpdir_, not inside it, so an installer that ran does not upset
    // tmpdirEmpty(). Only the path is set here; the file appears when the installer writes it.
    marker_ = tmp_->Sub("ran");
    tmpdir_ = tmp_->Sub("tmp");
    ASSERT_TRUE(base::MkdirAll(tmpdir_, 0700).ok());
  }

  // Records that it ran, with SOURCE and the mode of the directory it was saved in.
  std::string installer(int exitCode) const {
    // The marker holds SOURCE, a space and the octal mode of the script's directory. With SOURCE
    // unset and mode 0700 it reads " 700", leading space included. Taking the directory from $0
    // relies on the shell being given the script's path.
    return "echo \"installer ran SOURCE=$SOURCE\"\n"
           "echo \"$SOURCE $(stat -c %a \"$(dirname \"$0\")\")\" > '" + marker_ + "'\n"
           "exit " + std::to_string(exitCode) + "\n";
  }

  void publish(const std::string& path, const std::string& script, const std::string& signature) {
    server_.Route(path, Answer::Text(script));
    server_.Route(path + ".sig", Answer::Text(signature));
  }

  RunResult upgrade() {
    RunOptions opts;
    opts.args = {"upgrade"};
    // The public half of key_ is what signatures are checked against, so a test passes the check
    // by signing with key_. TMPDIR steers the program's temporary directory into tmpdir_, which is
    // what gives tmpdirEmpty() its meaning.
    opts.env = {{"MIVRA_RELEASE_OWNER", "acme"},
                {"MIVRA_RELEASE_REPO", "tool"},
                {"MIVRA_GITHUB_RAW_URL", server_.Url("/gh")},
                {"MIVRA_GITEE_URL", server_.Url("/gitee")},
                {"MIVRA_UPGRADE_PUBKEY", base::Base64Encode(key_.PublicKey())},
                {"TMPDIR", tmpdir_}};
    // A SOURCE inherited from the caller's shell would reach the installer and break the tests
    // that expect it to be empty.
    opts.unset_env = {"SOURCE"};
    RunResult r = RunMivra(opts);
    EXPECT_EQ(r.spawn_error, "");
    return r;
  }

  // Paths are compared whole, so fetching install.sh.sig does not count as a request for
  // install.sh.
  size_t requestsTo(const std::string& path) const {
    size_t n = 0;
    for (const auto& req : server_.Requests()) n += req.path == path;
    return n;
  }

  // Nothing removes the marker between runs, so within one test this tells only whether an
  // installer has run at all.
  bool ran() const { return base::Exists(marker_); }
  // The private directory the installer was saved in is gone afterwards.
  bool tmpdirEmpty() const { return std::filesystem::is_empty(tmpdir_); }

  TestHttpServer server_;
  SigningKey key_;
  std::optional<base::TempDir> tmp_;
  std::string marker_;
  std::string tmpdir_;
};

TEST_F(UpgradeTest, SignedInstallerRunsFromPrivateDirectoryAndItsExitCounts) {
  const std::string script = installer(0);
  publish(kGitHubScript, script, key_.Sign(script));
  RunResult r = upgrade();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("→ /bin/sh " + tmpdir_ + "/mivra-upgrade-"));
  EXPECT_THAT(r.out, HasSubstr("/install.sh\n\ninstaller ran SOURCE=\n"));
  EXPECT_EQ(base::ReadFile(marker_).value_or(""), " 700\n");
  EXPECT_TRUE(tmpdirEmpty());

  // The installer's status 3 shows only in the message; the program itself exits with 1.
  const std::string failing = installer(3);
  publish(kGitHubScript, failing, key_.Sign(failing));
  r = upgrade();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "升级失败: exit status 3\n");
}

TEST_F(UpgradeTest, GiteeSourceFetchesFromGiteeAndTellsTheInstaller) {
  ASSERT_TRUE(base::MkdirAll((home_.Path() / ".mivra").string(), 0755).ok());
  // The file ends in a newline, yet the expected output has plain SOURCE=gitee, so the line break
  // must not reach the installer.
  ASSERT_TRUE(base::WriteFile((home_.Path() / ".mivra" / ".upgrade_source").string(), "gitee\n", 0644).ok());
  const std::string script = installer(0);
  publish(kGiteeScript, script, key_.Sign(script));
  RunResult r = upgrade();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("→ SOURCE=gitee /bin/sh "));
  EXPECT_THAT(r.out, HasSubstr("installer ran SOURCE=gitee\n"));
  EXPECT_EQ(requestsTo(kGitHubScript), 0u);
}

TEST_F(UpgradeTest, InstallerThatFailsItsCheckNeverRuns) {
  const std::string script = installer(0);
  const SigningKey stranger;
  struct Case {
    const char* name;
    std::optional<std::string> served;     // nullopt: 404
    std::optional<std::string> signature;  // nullopt: 404
    const char* reason;
  };
  // The tampered case serves the script plus one line under the signature of the unchanged script.
  // In the last two cases the part that is present is valid, so the 404 alone must stop the
  // upgrade.
  const Case cases[] = {
      {"signed by another key", script, stranger.Sign(script), "verify install.sh: ed25519: signature does not match"},
      {"tampered", script + "echo extra\n", key_.Sign(script), "verify install.sh: ed25519: signature does not match"},
      {"no signature", script, std::nullopt, "download install.sh.sig: http status 404"},
      {"no installer", std::nullopt, key_.Sign(script), "download install.sh: http status 404"},
  };
  for (const auto& c : cases) {
    server_.Route(kGitHubScript, c.served ? Answer::Text(*c.served) : Answer::Text("Not Found", 404));
    server_.Route(std::string(kGitHubScript) + ".sig",
                  c.signature ? Answer::Text(*c.signature) : Answer::Text("Not Found", 404));
    RunResult r = upgrade();
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_EQ(r.err, std::string("升级失败: ") + c.reason + "\n") << c.name;
    EXPECT_FALSE(ran()) << c.name;
    EXPECT_TRUE(tmpdirEmpty()) << c.name;
  }
}

TEST_F(UpgradeTest, InstallerIsDownloadedOnceSoWhatRunsIsWhatWasChecked) {
  const std::string script = installer(0);
  // A host that would hand out something else on a second request.
  server_.Enqueue(kGitHubScript, Answer::Text(script));
  // The queued answer is used up first and this route serves later requests. Running a second
  // download would leave "swapped" in the marker instead of " 700".
  server_.Route(kGitHubScript, Answer::Text("echo swapped > '" + marker_ + "'\n"));
  server_.Route(std::string(kGitHubScript) + ".sig", Answer::Text(key_.Sign(script)));
  RunResult r = upgrade();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(requestsTo(kGitHubScript), 1u);
  EXPECT_EQ(base::ReadFile(marker_).value_or(""), " 700\n");
}

}  // namespace
}  // namespace mivra::testing
