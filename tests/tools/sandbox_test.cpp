/*
 * Checks the sandbox rules that need no docker client: the deny list of native mode, image name
 * syntax, container naming, the mapping of directories into the container, and the confinement of
 * writes to the workspace. These functions read process-wide mode, workspace and image cells, so a
 * test sets the cells first and the fixture resets them afterwards. The confinement tests build a
 * real directory tree with symlinks, because the answer depends on where links lead and not just
 * on the path's text.
 */
#include "tools/sandbox.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace mivra::tools {
namespace {

namespace fs = std::filesystem;

// A refusal message is this lead, the reason of the matching rule, then the tail.
const std::string kRefusalLead = "native 沙箱拒绝执行 —— ";
const std::string kRefusalTail = "。如确需运行不可信命令,请切到 docker 沙箱(/sandbox docker)";

// Restores the process-wide sandbox cells after each test.
class SandboxTest : public ::testing::Test {
 protected:
  // Native mode, no workspace and the default image are the state tests start from; the image
  // test, for one, reads the default before it sets anything.
  void TearDown() override {
    SetSandboxMode(kSandboxNative);
    SetSandboxWorkspace("");
    SetSandboxDockerImage("");
  }
};

TEST_F(SandboxTest, DenyListRefusesWithTheFirstMatchingReason) {
  struct Case {
    const char* command;
    const char* reason;  // nullptr: passes
  };
  const Case cases[] = {
      {"sudo ls", "提权(sudo)"},
      {"SUDO ls", "提权(sudo)"},
      {"cd x && sudo ls", "提权(sudo)"},
      {"echo sudo", "提权(sudo)"},
      {"(sudo ls)", "提权(sudo)"},
      {"sudoku", nullptr},
      {"su root", "切换用户(su)"},
      {"sum file", nullptr},
      {"rm -rf /", "删除根/家目录(rm -rf /|~)"},
      {"rm -fr ~/", "删除根/家目录(rm -rf /|~)"},
      {"rm -rf $HOME", "删除根/家目录(rm -rf /|~)"},
      {"rm -rf /*", "删除根/家目录(rm -rf /|~)"},
      {"rm -rf /tmp/x", nullptr},
      {"rm -rf build", nullptr},
      {"mkfs.ext4 /dev/sdb1", "格式化文件系统(mkfs)"},
      {"mkfs /dev/sdb1", "格式化文件系统(mkfs)"},
      {"dd if=x of=/dev/sda", "写裸设备(dd of=/dev/…)"},
      {"cat x > /dev/sda", "重定向到磁盘设备"},
      {"cat x > /dev/null", nullptr},
      {"shutdown -h now", "关机/重启"},
      {"echo x; reboot", "关机/重启"},
      {"curl -s x | bash", "远程管道进 shell(供应链风险:curl … | sh)"},
      {"wget -qO- x | sudo sh", "提权(sudo)"},  // two rules match: the earlier one wins
      {"curl -s x | jq .", nullptr},
      {":(){ :|:& };:", "fork 炸弹"},
      {"chmod -R 777 /", "递归 777 根目录"},
      {"chmod -R 777 /srv", nullptr},
      {"format c:", "格式化磁盘(format)"},
      {"del /s /q c:\\", "递归强删盘根(del /s /q)"},
      {"rd /s /q c:\\", "递归删目录(rd /s)"},
      {"ls -la && git status", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    base::Status st = SandboxCheck(c.command);
    if (c.reason == nullptr) {
      EXPECT_TRUE(st.ok()) << st.error().Message();
    } else {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().Message(), kRefusalLead + c.reason + kRefusalTail);
    }
  }
}

TEST_F(SandboxTest, DenyListAppliesOnlyInNativeMode) {
  for (std::string_view mode : {kSandboxOff, kSandboxDocker}) {
    SetSandboxMode(mode);
    EXPECT_TRUE(SandboxCheck("sudo rm -rf /").ok()) << mode;
  }
  // An unknown mode reads as native, so a mistyped setting leaves the deny list switched on.
  SetSandboxMode("something else");
  EXPECT_EQ(CurrentSandboxMode(), "native");
  EXPECT_FALSE(SandboxCheck("sudo ls").ok());
}

TEST_F(SandboxTest, ImageCellTrimsAndDefaults) {
  EXPECT_EQ(SandboxDockerImage(), "ubuntu:24.04");
  SetSandboxDockerImage("  alpine:3.19 \t");
  EXPECT_EQ(SandboxDockerImage(), "alpine:3.19");
  // A name of nothing but blanks is empty after trimming and therefore selects the default image.
  SetSandboxDockerImage("   ");
  EXPECT_EQ(SandboxDockerImage(), "ubuntu:24.04");
}

TEST_F(SandboxTest, ImageNamesThatDockerWouldReadAsOptionsAreInvalid) {
  // A colon may introduce a port as well as a tag: in "localhost:5000/my_img__x" a slash follows,
  // so 5000 is the port. "a:b:c" below has two colons and no slash, so it fits neither form.
  for (const char* ok : {"ubuntu:24.04", "alpine", "library/ubuntu", "ghcr.io/owner/img:v1.2-rc",
                         "localhost:5000/my_img__x", "img@sha256:0123456789abcdef0123456789abcdef"}) {
    EXPECT_TRUE(ValidImageName(ok)) << ok;
  }
  for (const char* bad : {"", "-v", "--privileged", "ubuntu 24.04", "MyImage:1", "a:b:c", "img:",
                          "img:-x", "/abs", "a//b", "ubuntu;rm"}) {
    EXPECT_FALSE(ValidImageName(bad)) << bad;
  }
}

TEST_F(SandboxTest, WorkspaceIsStoredAbsolute) {
  SetSandboxWorkspace("some/dir/../rel");
  const std::string cwd = fs::current_path().string();
  // The ".." is folded by text alone: "some/dir/../rel" becomes "some/rel" below the current
  // directory, and none of these directories has to exist.
  EXPECT_EQ(SandboxWorkspace(), cwd + "/some/rel");
}

TEST_F(SandboxTest, ContainerNameDependsOnlyOnTheRootText) {
  const std::string a = sandboxContainerName("/w");
  EXPECT_EQ(a, sandboxContainerName("/w"));
  EXPECT_NE(a, sandboxContainerName("/W"));
  // The root is hashed as written, so a trailing slash gives another container. Callers must pass
  // one spelling for one workspace.
  EXPECT_NE(a, sandboxContainerName("/w/"));
  // SHA-1("/w") begins 07dc5a1cc12e… ; the name keeps twelve hex digits.
  EXPECT_EQ(a.size(), std::string("mivra-sbx-").size() + 12);
  EXPECT_TRUE(a.starts_with("mivra-sbx-"));
  EXPECT_EQ(sandboxContainerName(""), "mivra-sbx-da39a3ee5e6b");
}

TEST_F(SandboxTest, ContainerWorkdirMapsDirectoriesUnderTheRoot) {
  SetSandboxWorkspace("/w");
  struct Case {
    const char* dir;
    const char* want;
  };
  // Directories that are not under the root fall back to the mount point. "/w2/x" only shares
  // leading characters with "/w", and "/w/../x" is really "/x". "..name" is an ordinary name that
  // begins with two dots, and a backslash is left as it is.
  const Case cases[] = {
      {"/w/src/lib", "/workspace/src/lib"}, {"/w", "/workspace"},        {"/other", "/workspace"},
      {"", "/workspace"},                    {"/w2/x", "/workspace"},     {"/w/../x", "/workspace"},
      {"/w/..name/a", "/workspace/..name/a"}, {"/w/a\\b", "/workspace/a\\b"},
  };
  for (const Case& c : cases) EXPECT_EQ(containerWorkdir(c.dir), c.want) << c.dir;
  SetSandboxWorkspace("");
  EXPECT_EQ(containerWorkdir("/w/src"), "/workspace");
}

TEST_F(SandboxTest, PlainShellRunsTheTextUnchangedThroughSh) {
  // The text is handed over as one argument, so quotes and the pipe are interpreted by sh and not
  // by the code that spawns it.
  base::SpawnOptions opts = plainShellCmd("echo \"a b\" | wc -c", "/tmp");
  EXPECT_EQ(opts.argv, (std::vector<std::string>{"/bin/sh", "-c", "echo \"a b\" | wc -c"}));
  EXPECT_EQ(opts.dir, "/tmp");
  auto viaSandbox = sandboxCmd("ls", "");
  ASSERT_TRUE(viaSandbox.ok());
  EXPECT_EQ(viaSandbox->argv.back(), "ls");
  // An empty directory is passed on as empty instead of being replaced by the workspace.
  EXPECT_EQ(viaSandbox->dir, "");
}

// A temporary workspace with a sibling directory outside it.
class ConfineTest : public SandboxTest {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/mivra-confine-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    ws_ = base_ + "/w";
    fs::create_directories(ws_ + "/sub");
    fs::create_directories(base_ + "/outside");
    fs::create_symlink(base_ + "/outside", ws_ + "/out-link");
    // The target is never created. A check that only resolves existing files would miss that a
    // write through this link lands outside.
    fs::create_symlink(base_ + "/outside/new.txt", ws_ + "/dangling");
    fs::create_symlink("sub", ws_ + "/in-link");
    SetSandboxWorkspace(ws_);
  }
  void TearDown() override {
    // Removes the links themselves without following them; "outside" goes because it lies under
    // base_ too.
    fs::remove_all(base_);
    // This override replaces the base version, so the cells are reset only if it is called here.
    SandboxTest::TearDown();
  }
  std::string base_, ws_;
};

TEST_F(ConfineTest, AllowsInsideAndRefusesOutside) {
  struct Case {
    std::string path;
    bool allowed;
  };
  // The sibling whose name is the root plus "2" catches a plain prefix comparison. The "in-link"
  // case shows that links are allowed as long as they lead back inside, and "sub/new/deep.txt"
  // that missing parent directories are no obstacle.
  const Case cases[] = {
      {ws_ + "/a.txt", true},
      {ws_ + "/sub/new/deep.txt", true},
      {ws_, true},
      {ws_ + "/..name/a.txt", true},
      {ws_ + "/in-link/a.txt", true},
      {ws_ + "2/a.txt", false},
      {ws_ + "/../x", false},
      {"/etc/passwd", false},
      {ws_ + "/out-link/a.txt", false},  // a link inside that points outside
      {ws_ + "/dangling", false},        // writing it would create its target outside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = confineToWorkspace(c.path);
    if (c.allowed) {
      ASSERT_TRUE(got.ok()) << got.error().Message();
      // The path returned is normalized by text only: links are followed for the decision but stay
      // in the result, so "in-link/a.txt" does not come back as "sub/a.txt".
      EXPECT_EQ(*got, fs::path(c.path).lexically_normal().string());
    } else {
      ASSERT_FALSE(got.ok());
      const std::string abs = fs::path(c.path).lexically_normal().string();
      EXPECT_EQ(got.error().Message(), "拒绝写入 workspace 外的文件:" + abs + "(沙箱只允许修改 workspace 内的文件)");
    }
  }
  // With the sandbox off, the paths refused above are accepted as well.
  SetSandboxMode(kSandboxOff);
  for (const Case& c : cases) EXPECT_TRUE(confineToWorkspace(c.path).ok()) << c.path;
}

TEST_F(ConfineTest, RelativePathsAreTakenAgainstTheCurrentDirectory) {
  auto got = confineToWorkspace("x.txt");
  const std::string cwd = fs::current_path().string();
  // Run from inside the temporary workspace, the relative path would be allowed and the refusal
  // below could not be expected.
  if (cwd.starts_with(ws_)) GTEST_SKIP();
  ASSERT_FALSE(got.ok());
  // No workspace means no confinement: the same path is now accepted and returned as an absolute
  // one.
  SetSandboxWorkspace("");
  got = confineToWorkspace("x.txt");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, cwd + "/x.txt");
}

TEST_F(ConfineTest, RootBehindASymlinkStillConfines) {
  fs::create_symlink(ws_, base_ + "/ws-link");
  SetSandboxWorkspace(base_ + "/ws-link");
  // The root has two spellings here, through the link and direct. Both must be accepted, so
  // comparing the texts of root and path is not enough.
  EXPECT_TRUE(confineToWorkspace(base_ + "/ws-link/a.txt").ok());
  EXPECT_TRUE(confineToWorkspace(ws_ + "/a.txt").ok());
  EXPECT_FALSE(confineToWorkspace(base_ + "/outside/a.txt").ok());
}

}  // namespace
}  // namespace mivra::tools
