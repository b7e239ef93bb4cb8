#pragma once
// A fake `docker` client first on PATH for the life of the object. It logs
// every call and plays outcomes scripted through files in its directory:
//   <sub>.out   printed to standard output     <sub>.err  printed to standard error
//   <sub>.rc    exit code (default 0)          <sub>.sleep seconds to sleep first
// where <sub> is the first argument ("run", "pull", …; "image" for image
// inspect). It also keeps a container state: `run` and `start` make the
// container running, `inspect` answers from that state, and `exec` runs the
// command after "sh -c" with the host's sh, printing "WORKDIR=<dir>" first.

#include <string>
#include <vector>

#include "base/files.h"
#include "tests/support/scoped_env.h"

namespace mivra::testing {

class FakeDocker {
 public:
  FakeDocker();
  FakeDocker(const FakeDocker&) = delete;
  FakeDocker& operator=(const FakeDocker&) = delete;

  const std::string& Dir() const { return dir_.path(); }
  // Writes <dir>/<name> with the content.
  void Set(const std::string& name, const std::string& content) const;
  // A container that exists but is stopped.
  void ContainerStopped() const;
  // Every call so far, one argument vector per call, in order.
  std::vector<std::vector<std::string>> Calls() const;
  // The calls whose first argument is sub.
  std::vector<std::vector<std::string>> CallsOf(const std::string& sub) const;
  // Takes the client off PATH, as on a machine without Docker.
  void Uninstall() const;

 private:
  base::TempDir dir_;
  testing::ScopedEnv path_;
};

}  // namespace mivra::testing
