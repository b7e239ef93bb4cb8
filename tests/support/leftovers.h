#pragma once
// Processes a test's program may have left behind, found by a marker in
// their command line (a number no other test uses, as in `sleep 61000123`),
// and killed in the test's teardown.

#include <string>
#include <vector>

namespace mivra::testing {

// The contents of a /proc file, or "" once its process has gone (a file
// stream would throw when the process ends while it is read).
std::string ReadProcFile(const std::string& path);

// A `sleep` argument of this process's own: 61 followed by the pid and n.
std::string UniqueSleepSeconds(int n);

// Every live process (zombies aside) whose command line holds marker.
std::vector<int> ProcessesWith(const std::string& marker);

// Polls up to a minute until no live process holds marker; true when none does.
bool NoneLeftWith(const std::string& marker);

// SIGKILL to every process holding marker.
void KillProcessesWith(const std::string& marker);

}  // namespace mivra::testing
