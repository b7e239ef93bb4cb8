/*
 * Builds spawn options and Windows command texts for the caller to use, and sends the POSIX group
 * kill itself.
 */
#include "platform/shell.h"

#include <signal.h>

#include <cerrno>

namespace mivra::platform {

base::SpawnOptions ShellCommand(std::string_view command, std::string dir) {
  base::SpawnOptions opts;
  opts.argv = {"/bin/sh", "-c", std::string(command)};
  opts.dir = std::move(dir);
  return opts;
}

base::Status KillTree(int pgid) {
  // A pgid of 0 or less would address our own group or every process.
  if (pgid <= 1) return base::Error("kill process group: invalid group " + std::to_string(pgid));
  // ESRCH means no such group is left, so a kill that arrives after the processes have ended still
  // returns Ok.
  if (::killpg(pgid, SIGKILL) != 0 && errno != ESRCH) return base::ErrnoError("kill process group", errno);
  return base::Ok();
}

std::string WindowsShellCommandLine(std::string_view command) {
  std::string line = "cmd /S /C \"";
  line.append(command);
  line.push_back('"');
  return line;
}

std::vector<std::string> WindowsKillTreeArgv(int pid) {
  return {"taskkill", "/T", "/F", "/PID", std::to_string(pid)};
}

}  // namespace mivra::platform
