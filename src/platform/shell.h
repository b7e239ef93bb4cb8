#pragma once
// The command interpreter that runs a command line, and the kill of a whole
// process tree. POSIX: `/bin/sh -c <text>` and SIGKILL to the process group.
// The Windows forms are kept beside them as text builders so they stay tested
// on every platform.

#include <string>
#include <string_view>
#include <vector>

#include "base/process.h"

namespace mivra::platform {

// Options that run `command` through the interpreter: the text is one argument,
// unchanged. `dir` empty means the program's own directory. The caller adds
// the output and stdin modes.
base::SpawnOptions ShellCommand(std::string_view command, std::string dir = {});

// SIGKILL to every process of the group. A group that no longer exists is not an error.
base::Status KillTree(int pgid);

// Windows: the raw command line `cmd /S /C "<command>"`. The text goes in
// unquoted and unescaped; /S makes cmd strip just the outer quotes, so the
// interpreter sees the command as written.
std::string WindowsShellCommandLine(std::string_view command);

// Windows: the tree kill `taskkill /T /F /PID <pid>`.
std::vector<std::string> WindowsKillTreeArgv(int pid);

}  // namespace mivra::platform
