#pragma once
// The Docker side of the sandbox: one container per workspace (named from
// the workspace root, labelled, the root bind-mounted at /workspace), created
// lazily by the first command in mode "docker" and removed at session end.
//
// Every call runs the `docker` client as a child process and blocks the
// calling thread up to its time limit; PullImage alone works on its own
// thread and answers through its queue.

#include <memory>
#include <string>
#include <string_view>

#include "base/chan.h"
#include "base/context.h"
#include "base/result.h"
#include "tools/sandbox.h"

namespace mivra::tools {

// The client is on the search path and its daemon answers.
base::Status DockerAvailable();

// The image is already local. A malformed image name is never present.
bool ImagePresent(std::string_view image);

// Pulls the image unless present. The queue carries exactly one status and is
// then closed. Cancelling ctx stops the pull.
std::shared_ptr<base::OneSlot<base::Status>> PullImage(const base::Context& ctx, std::string image);

// The workspace's container, running; created or started when needed.
// Serialised: concurrent first commands create it once.
base::Result<std::string> EnsureDockerContainer();

// Removes the workspace's container when this program started it (another
// session of the workspace may still use one it found running), within a
// few seconds; every failure is ignored.
void StopSandboxContainer();

// `docker exec -w <dir> <container> sh -c <command>`, after EnsureDockerContainer.
base::Result<base::SpawnOptions> dockerExecCmd(std::string_view command, std::string_view cwd);

bool containerRunning(const std::string& name);
bool containerExists(const std::string& name);

}  // namespace mivra::tools
