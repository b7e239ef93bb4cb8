#pragma once
// Keeps one Client per configured server, records each server's state,
// publishes every tool of every connected server into the tool layer's MCP
// list as "mcp__<server>__<tool>" (a tool whose name cannot be a function
// name is left out; each name once, the server first by name keeping a
// name two would publish), and restarts a server once when a call
// finds its connection dead.
//
// Threads: every member is safe from any thread. Connect, Disconnect and
// Restart talk to servers and may take seconds: the session loop uses
// ConnectInBackground and DisconnectInBackground (or ConnectAll), which run
// on tasks the manager owns and joins at Shutdown. Lock order: the refresh
// lock before the map lock; no request to a server is made under either. The
// tools a server listed on connecting are the ones published for it: a
// refresh publishes them again without asking any server.

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "mcp/client.h"
#include "mcp/server_config.h"
#include "tools/tool.h"

namespace mivra::mcp {

struct ServerStatus {
  std::string Name;
  bool Connected = false;
  int ToolCount = 0;  // tools listed when it connected
  std::string Err;    // empty when connected
  // Tools of a connected server left out because their published name was
  // already taken (listed twice, or "a" + "b__c" against "a__b" + "c").
  std::string Note;

  bool operator==(const ServerStatus&) const = default;
};

struct ManagerOptions {
  ClientOptions client;
  std::chrono::milliseconds restart_cooldown = std::chrono::seconds(5);
};

class Manager : public std::enable_shared_from_this<Manager> {
 public:
  static std::shared_ptr<Manager> NewManager(ManagerOptions opts = {});
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Reads the server list and connects every server in the background, then
  // refreshes the published tools once. Returns at once.
  void ConnectAll();
  // Connects one server (replacing an older client of that name only when
  // the new one works), then refreshes the published tools.
  base::Status Connect(const ServerConfig& cfg);
  // Forgets the server and refreshes the published tools.
  void Disconnect(const std::string& name);
  void ConnectInBackground(ServerConfig cfg);
  void DisconnectInBackground(std::string name);
  // Closes and reconnects one server from its remembered configuration; at
  // most once per cooldown.
  base::Status Restart(const std::string& name);
  // Every attempted server, sorted by name.
  std::vector<ServerStatus> Status() const;
  // At program exit: cancels connections in progress, waits for the
  // background tasks, stops every server child and empties the published
  // list. Later operations do nothing.
  void Shutdown();

  // The call behind a published tool: one restart and retry when the
  // connection looks dead. ctx ends the wait early (a cancelled turn).
  CallOutcome callToolWithRestart(const base::Context& ctx, const std::string& server, const std::string& tool,
                                  const nlohmann::json& args);
  void refreshTools();

 private:
  // A client and the tools it listed.
  struct Listing {
    std::shared_ptr<Client> client;
    std::vector<ToolDef> defs;
  };

  explicit Manager(ManagerOptions opts);
  // The new client and what it listed on connecting.
  base::Result<Listing> connectOne(const ServerConfig& cfg);
  // Publishes the listed tools of every connected server.
  void publish();
  base::Result<std::shared_ptr<Client>> getClient(const std::string& name) const;
  std::vector<tools::Tool> buildTools(const std::string& server, const std::vector<ToolDef>& defs);
  void setFailed(const ServerConfig& cfg, std::string err);
  void startTask(std::function<void()> fn);

  const ManagerOptions opts_;
  base::Context life_ = base::Context::Background();  // ends at Shutdown
  base::CancelFunc end_life_;

  mutable std::mutex mu_;  // guards the maps and shut_down_
  std::map<std::string, std::shared_ptr<Client>> clients_;
  std::map<std::string, std::vector<ToolDef>> listed_;  // what each client listed on connecting
  std::map<std::string, ServerStatus> status_;
  std::map<std::string, ServerConfig> configs_;
  std::map<std::string, std::chrono::steady_clock::time_point> last_restart_;
  bool shut_down_ = false;

  std::mutex refresh_mu_;  // serialises whole refreshes

  std::mutex tasks_mu_;
  std::condition_variable tasks_cv_;
  int tasks_ = 0;
};

// True when the transport said the connection is gone; what a server or a
// tool answers never counts, whatever its words.
bool looksLikeDeadConnection(const std::optional<base::Error>& err);

// What the model sees of a call's outcome.
tools::ToolResult toolResultOf(const CallOutcome& outcome);

}  // namespace mivra::mcp
