#pragma once
// Running the release repository's installer script once the caller has
// verified it. POSIX: `/bin/sh <file>`. The Windows form (PowerShell with
// install.ps1) is kept beside it as a text builder so it stays tested here.
//
// Called from the main thread of the one-shot upgrade mode only: while the
// installer runs, the program ignores SIGINT and SIGQUIT (as system(3) does),
// so that Ctrl+C stops the installer and the program lives on to clean up
// and report.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mivra::platform {

// "SOURCE=gitee /bin/sh <file>": the environment entries set for the script,
// then the command, as printed before it runs.
std::string InstallerCommandLine(std::string_view scriptPath, const std::vector<std::string>& envSet);

// Runs /bin/sh on the script file with the program's own standard input,
// output and error and in its process group and session (the installer may
// ask for a password on the terminal). envSet: "KEY=VALUE" entries set over
// the program's environment. Waits for the end; an exit other than 0 is the
// error "exit status N" (or "signal: ...").
base::Status RunInstaller(const std::string& scriptPath, const std::vector<std::string>& envSet);

// Windows: `powershell -NoProfile -Command "<script>"` running the verified
// install.ps1 at scriptPath, with $env:SOURCE set to "gitee" first when gitee.
std::string WindowsInstallerCommandLine(std::string_view scriptPath, bool gitee);

}  // namespace mivra::platform
