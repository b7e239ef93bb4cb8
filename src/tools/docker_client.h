#pragma once
// Runs the `docker` command-line client and collects what it printed.

#include <chrono>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace mivra::tools {

enum class DockerOutput { Combined, StdoutOnly };

struct DockerRun {
  base::Status status;  // the client's failure: "exit status N", a time-out, a start failure
  std::string output;   // standard output and error together, or standard output only
};

// Runs `docker args...` and kills it after limit.
DockerRun RunDocker(const std::vector<std::string>& args, std::chrono::milliseconds limit, DockerOutput which);
// Runs `docker args...` until it ends or ctx is cancelled.
DockerRun RunDocker(const std::vector<std::string>& args, const base::Context& ctx, DockerOutput which);

// The same for the program's exit, which starts nothing else.
DockerRun RunDockerAtExit(const std::vector<std::string>& args, std::chrono::milliseconds limit);

bool DockerOnPath();

}  // namespace mivra::tools
