#include "tools/sandbox_docker.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/text.h"
#include "tools/docker_client.h"

namespace mivra::tools {
namespace {

using namespace std::chrono_literals;

std::string trimmed(std::string_view s) { return std::string(base::TrimSpace(s)); }

base::Error invalidImage(std::string_view image) {
  return base::Error("镜像名无效:" + std::string(image) + "(只接受形如 ubuntu:24.04 的镜像引用)");
}

// The last line of the trimmed output, or the client's own error when there is
// no output at all.
base::Error pullError(const DockerRun& run) {
  const std::string out = trimmed(run.output);
  if (out.empty()) return run.status.error();
  const size_t nl = out.rfind('\n');
  return base::Error(nl == std::string::npos ? out : trimmed(out.substr(nl + 1)));
}

std::mutex& ensureMutex() {
  static std::mutex mu;
  return mu;
}

// Set once this program has created or started the workspace's container.
std::atomic<bool> g_startedHere{false};

}  // namespace

bool containerRunning(const std::string& name) {
  DockerRun run = RunDocker({"inspect", "-f", "{{.State.Running}}", name}, 5s, DockerOutput::StdoutOnly);
  return run.status.ok() && trimmed(run.output) == "true";
}

bool containerExists(const std::string& name) {
  return RunDocker({"inspect", name}, 5s, DockerOutput::Combined).status.ok();
}

base::Result<std::string> EnsureDockerContainer() {
  std::lock_guard lock(ensureMutex());
  const std::string root = SandboxWorkspace();
  if (root.empty()) return base::Error("workspace 未设置,无法挂载");
  const std::string name = sandboxContainerName(root);
  if (containerRunning(name)) return name;

  if (containerExists(name)) {
    DockerRun run = RunDocker({"start", name}, 30s, DockerOutput::Combined);
    if (!run.status.ok()) return base::Error("启动已有容器失败:" + trimmed(run.output));
    g_startedHere.store(true);
    return name;
  }

  const std::string image = SandboxDockerImage();
  if (!ValidImageName(image)) return invalidImage(image);
  // The mount option is one CSV record: a comma would smuggle in options of
  // its own, and a quote or line break would change how it is split.
  if (root.find_first_of(",\"\r\n") != std::string::npos) {
    return base::Error("workspace 路径含逗号、引号或换行,无法挂载:" + root);
  }
  DockerRun run = RunDocker({"run", "-d", "--name", name, "--label", std::string(kContainerLabel), "--mount",
                             "type=bind,source=" + root + ",target=" + std::string(kContainerWorkspace), "-w",
                             std::string(kContainerWorkspace), image, "sleep", "infinity"},
                            600s, DockerOutput::Combined);
  if (!run.status.ok()) return base::Error("创建容器失败(镜像 " + image + "):" + trimmed(run.output));
  g_startedHere.store(true);
  return name;
}

void StopSandboxContainer() {
  const std::string root = SandboxWorkspace();
  if (root.empty() || !g_startedHere.exchange(false)) return;
  (void)RunDockerAtExit({"rm", "-f", sandboxContainerName(root)}, 3s);
}

base::Status DockerAvailable() {
  if (!DockerOnPath()) return base::Error("未找到 docker 命令(请安装 Docker)");
  DockerRun run = RunDocker({"info", "--format", "{{.ServerVersion}}"}, 3s, DockerOutput::Combined);
  if (!run.status.ok()) return base::Error("Docker daemon 未运行或不可达(请启动 Docker):" + trimmed(run.output));
  return base::Ok();
}

bool ImagePresent(std::string_view image) {
  if (!ValidImageName(image)) return false;
  return RunDocker({"image", "inspect", std::string(image)}, 5s, DockerOutput::Combined).status.ok();
}

std::shared_ptr<base::OneSlot<base::Status>> PullImage(const base::Context& ctx, std::string image) {
  auto slot = std::make_shared<base::OneSlot<base::Status>>();
  // Detached: the task owns copies of everything it touches and ends when the
  // client ends; the caller learns the outcome only through the queue.
  std::thread([slot, ctx, image = std::move(image)] {
    base::Status result = base::Ok();
    if (!ValidImageName(image)) {
      result = invalidImage(image);
    } else if (!ImagePresent(image)) {
      DockerRun run = RunDocker({"pull", image}, ctx, DockerOutput::Combined);
      if (!run.status.ok()) result = pullError(run);
    }
    (void)slot->Send(std::move(result));
    slot->Close();
  }).detach();
  return slot;
}

base::Result<base::SpawnOptions> dockerExecCmd(std::string_view command, std::string_view cwd) {
  const std::string name = MIVRA_TRY(EnsureDockerContainer());
  // The client runs in the program's own directory; cwd only picks the
  // directory inside the container.
  base::SpawnOptions opts;
  opts.argv = {"docker", "exec", "-w", containerWorkdir(cwd), name, "sh", "-c", std::string(command)};
  return opts;
}

}  // namespace mivra::tools
