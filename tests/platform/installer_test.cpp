/*
 * Runs small sh scripts through RunInstaller and checks how their exit status or fatal signal
 * comes back, and that SIGINT handling is restored afterwards. Scripts live in a temporary
 * directory made for each fixture test and leave their evidence in a file there, which the test
 * reads back. The last test compares command-line strings and starts nothing.
 */
#include "platform/installer.h"

#include <signal.h>

#include <gtest/gtest.h>

#include "base/files.h"

namespace mivra::platform {
namespace {

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = base::TempDir::Create();
    ASSERT_TRUE(dir.ok());
    dir_.emplace(std::move(dir).value());
  }
  std::string script(std::string_view body) {
    const std::string path = dir_->Sub("install.sh");
    EXPECT_TRUE(base::WriteFile(path, body, 0600).ok());  // no execute bit: sh reads it
    return path;
  }
  // A file the script never wrote reads as "<missing>", which differs from empty output.
  std::string read(std::string_view name) { return base::ReadFile(dir_->Sub(name)).value_or("<missing>"); }

  std::optional<base::TempDir> dir_;
};

TEST_F(InstallerTest, RunsTheFileWithTheEnvironmentAndReportsItsExit) {
  const std::string out = dir_->Sub("out");
  // $0 shows which path sh was given. CODE is unset in the first run, so ${CODE:-0} exits 0; the
  // second run sets it to 3.
  const std::string path = script("printf '%s|%s' \"$SOURCE\" \"$0\" > '" + out + "'\nexit ${CODE:-0}\n");
  EXPECT_TRUE(RunInstaller(path, {"SOURCE=gitee"}).ok());
  EXPECT_EQ(read("out"), "gitee|" + path);

  const base::Status failed = RunInstaller(path, {"CODE=3"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Message(), "exit status 3");
}

TEST_F(InstallerTest, InterruptStopsTheInstallerNotTheProgram) {
  struct sigaction before {};
  ::sigaction(SIGINT, nullptr, &before);
  // The script interrupts its parent first (ignored meanwhile), then itself (default action).
  const std::string path = script("kill -INT $PPID\necho alive > '" + dir_->Sub("out") + "'\nkill -INT $$\necho after\n");
  const base::Status st = RunInstaller(path, {});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().Message(), "signal: interrupt");
  // "alive" proves that the script went on after signalling its parent; this test still running
  // proves that the parent survived.
  EXPECT_EQ(read("out"), "alive\n");
  struct sigaction after {};
  ::sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(InstallerCommandTest, PrintedAndWindowsForms) {
  EXPECT_EQ(InstallerCommandLine("/tmp/d/install.sh", {}), "/bin/sh /tmp/d/install.sh");
  EXPECT_EQ(InstallerCommandLine("/tmp/d/install.sh", {"SOURCE=gitee"}), "SOURCE=gitee /bin/sh /tmp/d/install.sh");
  EXPECT_EQ(WindowsInstallerCommandLine(R"(C:\Temp\x\install.ps1)", false),
            R"(powershell -NoProfile -Command "& 'C:\Temp\x\install.ps1'")");
  // A single-quoted PowerShell string writes a quote as two, so O'Neil becomes O''Neil.
  EXPECT_EQ(WindowsInstallerCommandLine(R"(C:\O'Neil\install.ps1)", true),
            R"(powershell -NoProfile -Command "$env:SOURCE='gitee'; & 'C:\O''Neil\install.ps1'")");
}

}  // namespace
}  // namespace mivra::platform
