#include "tools/docker_client.h"

namespace mivra::tools {

DockerRun RunDocker(const std::vector<std::string>&, std::chrono::milliseconds, DockerOutput) {
  return {base::Error("not yet"), ""};
}
DockerRun RunDocker(const std::vector<std::string>&, const base::Context&, DockerOutput) {
  return {base::Error("not yet"), ""};
}
bool DockerOnPath() { return false; }
std::string DockerClientPath() { return "docker"; }

}  // namespace mivra::tools
