/*
 * Builds a `docker` command line, runs it through base::Capture and flattens the outcome into a
 * DockerRun. The variants differ in what ends the run (a time limit or a context) and in whether
 * it is marked as belonging to program exit.
 */
#include "tools/docker_client.h"

#include "base/process.h"

namespace mivra::tools {
namespace {

base::SpawnOptions dockerOptions(const std::vector<std::string>& args, DockerOutput which) {
  base::SpawnOptions opts;
  opts.argv.reserve(args.size() + 1);
  opts.argv.push_back("docker");
  opts.argv.insert(opts.argv.end(), args.begin(), args.end());
  opts.output = which == DockerOutput::StdoutOnly ? base::OutputTo::kStdout : base::OutputTo::kJoint;
  return opts;
}

DockerRun fromCapture(base::Result<base::Captured> cap) {
  // A capture that fails as a whole yields its error and no output. Otherwise status and output
  // travel together, so a caller must check status even when there is text.
  if (!cap.ok()) return {std::move(cap).error(), ""};
  return {cap->status, std::move(cap->out)};
}

}  // namespace

DockerRun RunDocker(const std::vector<std::string>& args, std::chrono::milliseconds limit, DockerOutput which) {
  return fromCapture(base::Capture(limit, dockerOptions(args, which)));
}

DockerRun RunDocker(const std::vector<std::string>& args, const base::Context& ctx, DockerOutput which) {
  return fromCapture(base::Capture(ctx, dockerOptions(args, which)));
}

DockerRun RunDockerAtExit(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  base::SpawnOptions opts = dockerOptions(args, DockerOutput::Combined);
  // Must be set before Capture, which takes the options over.
  opts.for_exit = true;
  return fromCapture(base::Capture(limit, std::move(opts)));
}

bool DockerOnPath() { return base::LookPath("docker").ok(); }

}  // namespace mivra::tools
