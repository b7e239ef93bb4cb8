/*
 * Scans /proc for processes whose command line holds a marker, then waits for them to end or kills
 * them. Waiting and killing both rest on ProcessesWith, which reads afresh on each call.
 */
#include "tests/support/leftovers.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace mivra::testing {

namespace {

bool isZombie(const std::string& pid) {
  const std::string stat = ReadProcFile("/proc/" + pid + "/stat");
  // The name in parentheses may itself hold spaces or ')', so the last ')' counts: in "12 (a) b) Z
  // 1" the state is two characters after it.
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

}  // namespace

// A read of a process that ends meanwhile fails with ESRCH.
std::string ReadProcFile(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

// Pid 4321 with n = 7 gives "6143217".
std::string UniqueSleepSeconds(int n) { return "61" + std::to_string(::getpid()) + std::to_string(n); }

std::vector<int> ProcessesWith(const std::string& marker) {
  std::vector<int> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmd = ReadProcFile((entry.path() / "cmdline").string());
    for (char& c : cmd) {
      // Arguments are separated by NUL bytes; as spaces they let a marker such as "sleep 6143217"
      // match across two arguments.
      if (c == '\0') c = ' ';
    }
    // A plain substring match, so the marker must be specific: an empty one would match every live
    // process.
    if (cmd.find(marker) != std::string::npos && !isZombie(name)) out.push_back(std::stoi(name));
  }
  return out;
}

bool NoneLeftWith(const std::string& marker) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    if (ProcessesWith(marker).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // One last look, for a process that ended during the final sleep.
  return ProcessesWith(marker).empty();
}

void KillProcessesWith(const std::string& marker) {
  for (int pid : ProcessesWith(marker)) ::kill(pid, SIGKILL);
}

}  // namespace mivra::testing
