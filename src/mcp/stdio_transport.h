#pragma once
// A server run as a child process, one JSON text per line on its standard
// input and output. The child leads its own process group and is killed as a
// group (servers started through a launcher leave grandchildren otherwise);
// its standard error goes to the null device.
//
// Threads: a writer task serialises every write to the child's stdin; a
// reader task matches replies to waiting requests by id. Both end when the
// transport closes; the writer is joined by the closing call, the reader by
// the destructor. Any thread may call, notify or close.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mcp/transport.h"

namespace mivra::mcp {

struct StdioLimits {
  // How long a message may wait to be queued, and then to be written.
  std::chrono::milliseconds write = std::chrono::seconds(5);
  // How long a request waits for its reply.
  std::chrono::milliseconds request = std::chrono::seconds(30);
};

class StdioTransport : public Transport {
 public:
  ~StdioTransport() override;

  base::Result<nlohmann::json> call(const base::Context& ctx, std::string_view method,
                                 const std::optional<nlohmann::json>& params) override;
  void close() override;
  base::Status notify(std::string_view method, const std::optional<nlohmann::json>& params) override;

  // The child's pid (for tests that kill the server behind the client's back).
  int Pid() const;

  struct State;

 private:
  friend base::Result<std::unique_ptr<StdioTransport>> newStdioTransport(
      const std::string& command, const std::vector<std::string>& args,
      const std::map<std::string, std::string>& env, StdioLimits limits);
  explicit StdioTransport(std::shared_ptr<State> st);

  std::shared_ptr<State> st_;
  std::thread reader_;
};

// Starts the child (argv, no shell; configured variables set over the
// inherited environment) and its two tasks.
base::Result<std::unique_ptr<StdioTransport>> newStdioTransport(const std::string& command,
                                                                const std::vector<std::string>& args,
                                                                const std::map<std::string, std::string>& env,
                                                                StdioLimits limits = {});

}  // namespace mivra::mcp
