/*
 * Forks and executes the running test binary again with a filter for one test, and marks the child
 * through an environment variable that InChildRunOf compares.
 */
#include "tests/support/self_exec.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace mivra::testing {

int RunTestInChild(const std::string& test, const std::function<void()>& beforeExec) {
  // Everything the child needs is made before the fork.
  std::vector<std::string> env = {"MIVRA_SELF_EXEC=" + test};
  // The marker precedes the inherited entries, so getenv finds it before an older one.
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + test;
  std::vector<char*> argv = {self.data(), filter.data(), nullptr};
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  // The child never returns to the caller: a failed exec exits with 127, which the parent gets as
  // raw wait status 32512.
  if (pid == 0) {
    if (beforeExec) beforeExec();
    ::execve(self.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  // A signal may interrupt the wait, which is then repeated.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

bool InChildRunOf(const std::string& test) {
  const char* v = std::getenv("MIVRA_SELF_EXEC");
  return v != nullptr && test == v;
}

}  // namespace mivra::testing
