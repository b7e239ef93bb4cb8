/*
 * Drives the docker side of the sandbox against a fake client: a test sets the outcome of a
 * subcommand by key, calls the sandbox functions, then checks both their result and the argument
 * lists the client received. The fixture selects docker mode and a workspace root first, because
 * container name, mount and working directory all derive from that root. Mode, root and image are
 * process-wide and are reset after each test. The container is created or started on demand, and
 * commands then go in through docker exec.
 */
#include "tools/sandbox_docker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/fake_docker.h"
#include "tools/command.h"

namespace mivra::tools {
namespace {

using DockerArgv = std::vector<std::string>;
using mivra::testing::FakeDocker;

// Computes name_ from the same root text that SetUp stores, so the expected argument lists follow
// the naming rule instead of repeating a hash.
class DockerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSandboxWorkspace("/work/proj");
    SetSandboxMode(kSandboxDocker);
  }
  void TearDown() override {
    SetSandboxMode(kSandboxNative);
    SetSandboxWorkspace("");
    SetSandboxDockerImage("");
  }
  FakeDocker docker_;
  const std::string name_ = sandboxContainerName("/work/proj");
};

TEST_F(DockerTest, ConcurrentFirstCommandsCreateTheContainerOnce) {
  // Slows the creation down so that the other threads arrive while the first is still busy with
  // it; with an instant run, a missing lock could go unnoticed.
  docker_.Set("run.sleep", "0.3");
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so the vector needs no lock, and a slot left unwritten
  // would show up as the error "unset".
  std::vector<base::Result<base::SpawnOptions>> results(4, base::Error("unset"));
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] { results[i] = sandboxCmd("ls", "/work/proj/src"); });
  }
  for (auto& t : threads) t.join();
  for (auto& r : results) {
    ASSERT_TRUE(r.ok()) << r.error().Message();
    // The root prefix is swapped for the mount point: /work/proj/src becomes /workspace/src. The
    // command text stays one argument after sh -c.
    EXPECT_EQ(r->argv, (DockerArgv{"docker", "exec", "-w", "/workspace/src", name_, "sh", "-c", "ls"}));
  }
  auto runs = docker_.CallsOf("run");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (DockerArgv{"run", "-d", "--name", name_, "--label", "mivra-sandbox=1", "--mount",
                           "type=bind,source=/work/proj,target=/workspace", "-w", "/workspace", "ubuntu:24.04",
                           "sleep", "infinity"}));
}

TEST_F(DockerTest, StoppedContainerIsStartedNotCreated) {
  docker_.ContainerStopped();
  auto name = EnsureDockerContainer();
  ASSERT_TRUE(name.ok()) << name.error().Message();
  EXPECT_EQ(*name, name_);
  EXPECT_EQ(docker_.CallsOf("start"), (std::vector<DockerArgv>{{"start", name_}}));
  EXPECT_TRUE(docker_.CallsOf("run").empty());
}

TEST_F(DockerTest, ClientFailuresBecomeTheFixedTexts) {
  docker_.Set("run.rc", "125");
  // The blanks and the newline around this text must be gone from the message expected below.
  docker_.Set("run.err", "  Unable to find image 'nope:1'\n");
  SetSandboxDockerImage("nope:1");
  auto name = EnsureDockerContainer();
  ASSERT_FALSE(name.ok());
  EXPECT_EQ(name.error().Message(), "创建容器失败(镜像 nope:1):Unable to find image 'nope:1'");

  // From here an existing container is found, so the call takes the start path and the run
  // settings above no longer matter.
  docker_.ContainerStopped();
  docker_.Set("start.rc", "1");
  docker_.Set("start.out", "cannot start\n");
  name = EnsureDockerContainer();
  ASSERT_FALSE(name.ok());
  EXPECT_EQ(name.error().Message(), "启动已有容器失败:cannot start");

  // The same start failure reaches the tool's caller with a prefix, as a failed result, instead of
  // the command being run on the host.
  ToolResult r = RunCommand({{"command", "ls"}});
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Output, "🛡️ 沙箱启动失败: 启动已有容器失败:cannot start");
}

TEST_F(DockerTest, RefusedImagesAndRootsNeverReachTheClient) {
  // The first two would be read by docker as options and the third holds a shell separator. The
  // check comes before any client call, which the three empty call lists below confirm.
  for (const char* image : {"-v", "--privileged=true", "img;rm"}) {
    SetSandboxDockerImage(image);
    auto name = EnsureDockerContainer();
    ASSERT_FALSE(name.ok()) << image;
    EXPECT_EQ(name.error().Message(),
              std::string("镜像名无效:") + image + "(只接受形如 ubuntu:24.04 的镜像引用)");
    EXPECT_FALSE(ImagePresent(image));
    // A refused name is still reported through the slot, so a caller can wait on it in the same
    // way as for a real pull.
    auto slot = PullImage(base::Context::Background(), image);
    auto sent = slot->Recv();
    ASSERT_TRUE(sent.has_value());
    EXPECT_FALSE(sent->ok());
  }
  EXPECT_TRUE(docker_.CallsOf("run").empty());
  EXPECT_TRUE(docker_.CallsOf("image").empty());
  EXPECT_TRUE(docker_.CallsOf("pull").empty());

  // Returns to the default image, so that the failures below can come from the root alone.
  SetSandboxDockerImage("");
  // The root becomes part of the comma-separated --mount value. With the first root,
  // "readonly=false" would turn into a mount field of its own; quotes and newlines also have a
  // meaning in that format.
  for (const char* root : {"/work/a,readonly=false", "/work/\"q", "/work/a\nb"}) {
    SetSandboxWorkspace(root);
    auto name = EnsureDockerContainer();
    ASSERT_FALSE(name.ok());
    EXPECT_EQ(name.error().Message(), std::string("workspace 路径含逗号、引号或换行,无法挂载:") + root);
  }
  EXPECT_TRUE(docker_.CallsOf("run").empty());
}

TEST_F(DockerTest, NoWorkspaceMeansNoContainer) {
  SetSandboxWorkspace("");
  auto name = EnsureDockerContainer();
  ASSERT_FALSE(name.ok());
  EXPECT_EQ(name.error().Message(), "workspace 未设置,无法挂载");
  // With no root set, stopping must not contact the client either: the complete call list stays
  // empty.
  StopSandboxContainer();
  EXPECT_TRUE(docker_.Calls().empty());
}

// A container found running may belong to another session of the
// workspace: only one this program created or started is removed, once.
TEST_F(DockerTest, StopRemovesOnlyAContainerThisProgramStarted) {
  StopSandboxContainer();  // what earlier tests of this process started
  // Counted rather than assumed to be zero, since the first stop removes a container only if an
  // earlier test in this process started one.
  const size_t before = docker_.CallsOf("rm").size();
  StopSandboxContainer();
  EXPECT_EQ(docker_.CallsOf("rm").size(), before) << "no container was started since";

  docker_.ContainerStopped();
  ASSERT_TRUE(EnsureDockerContainer().ok());
  StopSandboxContainer();
  // The second stop must find nothing left to remove; the total grows by one, not two.
  StopSandboxContainer();
  auto removals = docker_.CallsOf("rm");
  ASSERT_EQ(removals.size(), before + 1);
  EXPECT_EQ(removals.back(), (DockerArgv{"rm", "-f", name_}));
}

TEST_F(DockerTest, BashRunsThroughDockerExec) {
  // Under sh -c with no further arguments, $0 is "sh", so the second output line shows that the
  // text reached the inner shell unexpanded. The first line shows the mapped working directory.
  ToolResult r = RunCommand({{"command", "echo hi from $0"}, {"cwd", "/work/proj/sub/dir"}});
  EXPECT_TRUE(r.Success) << r.Output;
  EXPECT_EQ(r.Output, "WORKDIR=/workspace/sub/dir\nhi from sh\n");
  // The deny list is off in docker mode.
  EXPECT_TRUE(SandboxCheck("sudo ls").ok());
}

TEST_F(DockerTest, Availability) {
  docker_.Set("info.out", "27.1.1\n");
  EXPECT_TRUE(DockerAvailable().ok());
  EXPECT_EQ(docker_.CallsOf("info"), (std::vector<DockerArgv>{{"info", "--format", "{{.ServerVersion}}"}}));

  docker_.Set("info.rc", "1");
  // With a failing exit code, what the client printed becomes the tail of the message, without its
  // newline.
  docker_.Set("info.out", "Cannot connect to the Docker daemon\n");
  base::Status st = DockerAvailable();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().Message(), "Docker daemon 未运行或不可达(请启动 Docker):Cannot connect to the Docker daemon");

  // A missing client has a message of its own, apart from a daemon that does not answer.
  docker_.Uninstall();
  st = DockerAvailable();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().Message(), "未找到 docker 命令(请安装 Docker)");
}

TEST_F(DockerTest, PullSendsOneResultAndCloses) {
  struct Case {
    const char* name;
    const char* image_rc;  // "image inspect" outcome
    const char* pull_rc;
    const char* pull_out;
    const char* want_error;  // nullptr: success
  };
  // In "present" the pull is set to fail, yet success is expected, because a successful inspect
  // skips it. In "failed" the last non-blank line, trimmed, becomes the error; with no output at
  // all the exit status takes its place.
  const Case cases[] = {
      {"present", "0", "1", "", nullptr},
      {"pulled", "1", "0", "Pulling\nDone\n", nullptr},
      {"failed", "1", "1", "Pulling from library/x\n  manifest unknown  \n\n", "manifest unknown"},
      {"failed-silently", "1", "3", "", "exit status 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each case, so that the call counts checked below belong to this case alone.
    FakeDocker docker;
    docker.Set("image.rc", c.image_rc);
    docker.Set("pull.rc", c.pull_rc);
    docker.Set("pull.out", c.pull_out);
    auto slot = PullImage(base::Context::Background(), "alpine:3");
    auto sent = slot->Recv();
    ASSERT_TRUE(sent.has_value());
    if (c.want_error) {
      ASSERT_FALSE(sent->ok());
      EXPECT_EQ(sent->error().Message(), c.want_error);
    } else {
      EXPECT_TRUE(sent->ok()) << sent->error().Message();
    }
    EXPECT_FALSE(slot->Recv().has_value());  // closed after the one send
    EXPECT_EQ(docker.CallsOf("image"), (std::vector<DockerArgv>{{"image", "inspect", "alpine:3"}}));
    EXPECT_EQ(docker.CallsOf("pull").size(), std::string(c.image_rc) == "0" ? 0u : 1u);
  }
}

TEST_F(DockerTest, CancellingStopsThePull) {
  docker_.Set("image.rc", "1");
  docker_.Set("pull.sleep", "30");
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  auto slot = PullImage(ctx, "alpine:3");
  // Gives the pull time to begin, so that the cancel is aimed at a running client.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  cancel();
  // The wait is shorter than the 30 set for the pull, so a cancel that had no effect would end in
  // a timeout here. The first check below says that a value arrived, the second that this value is
  // an error.
  auto sent = slot->RecvFor(std::chrono::seconds(20));
  ASSERT_TRUE(sent.ok());
  EXPECT_FALSE(sent->ok());
}

}  // namespace
}  // namespace mivra::tools
