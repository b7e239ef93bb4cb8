#pragma once
// The sandbox: a process-wide mode that decides whether a shell command must
// pass the native deny list, whether it runs directly or inside the
// workspace's Docker container, and whether Write/Update are confined to the
// workspace.
//
// The deny list guards against accidents by the model; it is not a security
// boundary (a determined command can always be phrased around it).
//
// Every function here may be called from any thread. The mode is an atomic;
// the workspace root and image are read/written under their own locks.

#include <string>
#include <string_view>

#include "base/process.h"
#include "base/result.h"

namespace mivra::tools {

// "native" (the default), "docker" or "off".
using SandboxMode = std::string;
inline constexpr std::string_view kSandboxNative = "native";
inline constexpr std::string_view kSandboxDocker = "docker";
inline constexpr std::string_view kSandboxOff = "off";

inline constexpr std::string_view kDefaultSandboxImage = "ubuntu:24.04";
inline constexpr std::string_view kContainerPrefix = "mivra-sbx-";
inline constexpr std::string_view kContainerLabel = "mivra-sandbox=1";
inline constexpr std::string_view kContainerWorkspace = "/workspace";

SandboxMode CurrentSandboxMode();
// Any text other than "docker" and "off" is stored as "native".
void SetSandboxMode(std::string_view mode);

// Stores the absolute form of dir (the text unchanged when that fails); ""
// clears the root.
void SetSandboxWorkspace(std::string_view dir);
// The stored root, or "" when none is stored.
std::string SandboxWorkspace();

// Stores the name with surrounding white space trimmed.
void SetSandboxDockerImage(std::string_view image);
// The stored image name, or "ubuntu:24.04" when none is stored.
std::string SandboxDockerImage();

// The native policy's verdict: passes in modes "off" and "docker".
base::Status SandboxCheck(std::string_view command);
// The deny list alone, in any mode.
base::Status nativePolicyCheck(std::string_view command);

// The absolute path Write/Update may touch, or the refusal. The test resolves
// symbolic links of the deepest existing ancestor (and of the root), so a link
// inside the workspace cannot carry a write outside it; the returned path is
// the lexical absolute path.
base::Result<std::string> confineToWorkspace(std::string_view path);

// The directory inside the container that corresponds to dir.
std::string containerWorkdir(std::string_view dir);

// "mivra-sbx-" + the first 12 hex digits of SHA-1 over the root's bytes.
std::string sandboxContainerName(std::string_view root);

// True for a well-formed Docker image reference ([registry/]path[:tag][@digest]).
// Anything else (notably a name starting with "-") would be read as an option.
bool ValidImageName(std::string_view image);

// The interpreter running command as written, in cwd ("" = the program's own
// directory). The caller chooses stdin and output.
base::SpawnOptions plainShellCmd(std::string_view command, std::string_view cwd);
// The unstarted process that runs a command line: through `docker exec` in
// mode "docker" (creating the container on first use), else plainShellCmd.
base::Result<base::SpawnOptions> sandboxCmd(std::string_view command, std::string_view cwd);

}  // namespace mivra::tools
