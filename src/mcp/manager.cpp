/*
 * Connects clients to the configured servers, publishes their tools to the tool layer and routes
 * each tool call to whichever client holds the server's name at that moment. A connection attempt
 * fills the maps under mu_, and publish() builds the tool list from them. Executors keep only a
 * weak manager pointer and the names, so a restart can swap the client without publishing again.
 * Background work runs on detached threads counted in tasks_, which Shutdown waits for before it
 * takes the clients out and closes them. Connecting, listing, calling and closing all happen
 * outside mu_.
 */
#include "mcp/manager.h"

#include <thread>

#include "base/text.h"
#include "mcp/tool_schema.h"
#include "tools/registry.h"

namespace mivra::mcp {

using base::Error;
using nlohmann::json;
using std::chrono::steady_clock;

namespace {

Error errShutDown() { return Error("MCP 管理器已停止"); }

// The remaining cooldown as people read it: 3.2s rather than 3.212345678s.
std::string remainingText(steady_clock::duration left) {
  // Adding 50 ms before the truncating division rounds to the nearest tenth: 3212 ms becomes 3262
  // and then 32 tenths, while 3260 ms becomes 3310 and then 33.
  const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(left + std::chrono::milliseconds(50)) /
                      std::chrono::milliseconds(100);
  return base::FormatDuration(std::chrono::milliseconds(tenths * 100));
}

}  // namespace

bool looksLikeDeadConnection(const std::optional<Error>& err) {
  return err && err->Is(ErrConnectionLost());
}

tools::ToolResult toolResultOf(const CallOutcome& outcome) {
  if (!outcome.err) return {outcome.text, true};
  // Text that came along with an error is kept, with the error in brackets on the next line, so
  // the model sees both.
  if (!outcome.text.empty()) return {outcome.text + "\n(" + outcome.err->Message() + ")", false};
  return {"MCP 调用失败: " + outcome.err->Message(), false};
}

// The constructor is private, which rules out make_shared. A shared owner is required because
// startTask calls shared_from_this().
std::shared_ptr<Manager> Manager::NewManager(ManagerOptions opts) {
  return std::shared_ptr<Manager>(new Manager(std::move(opts)));
}

Manager::Manager(ManagerOptions opts) : opts_(std::move(opts)) {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  life_ = ctx;
  end_life_ = cancel;
}

// When a task drops the last reference, this runs on that task's own thread. The task has lowered
// tasks_ by then, so Shutdown does not wait for itself.
Manager::~Manager() { Shutdown(); }

void Manager::startTask(std::function<void()> fn) {
  {
    // Counted before the thread starts, so a Shutdown that follows at once still waits for this
    // task.
    std::lock_guard lock(tasks_mu_);
    ++tasks_;
  }
  // The task holds the manager alive; Shutdown waits for the count to drop.
  std::thread([self = shared_from_this(), fn = std::move(fn)] {
    fn();
    std::lock_guard lock(self->tasks_mu_);
    --self->tasks_;
    self->tasks_cv_.notify_all();
  }).detach();
}

void Manager::Shutdown() {
  // Must come before the wait: connectOne passes life_ to its requests, and cancelling it lets
  // tasks held up there end early.
  end_life_();
  {
    std::unique_lock lock(tasks_mu_);
    tasks_cv_.wait(lock, [&] { return tasks_ == 0; });
  }
  std::map<std::string, std::shared_ptr<Client>> clients;
  {
    // A refresh in progress finishes first, so it cannot publish afterwards.
    std::lock_guard refresh(refresh_mu_);
    bool was_up = false;
    {
      std::lock_guard lock(mu_);
      was_up = !shut_down_;
      // Setting the flag and taking the clients under one lock leaves no gap: a connectOne that
      // finishes later sees shut_down_ and closes its own client.
      shut_down_ = true;
      clients.swap(clients_);
    }
    if (was_up) tools::SetMCPTools({});
  }
  for (auto& [name, c] : clients) c->Close();
}

void Manager::ConnectAll() {
  auto list = LoadConfig();
  if (!list.ok() || list->empty()) return;
  startTask([this, list = std::move(*list)] {
    std::vector<std::thread> workers;
    workers.reserve(list.size());
    for (const ServerConfig& cfg : list) {
      // Each worker refers to an element of list, which the task owns; joining them all before the
      // task ends keeps those references valid.
      workers.emplace_back([this, &cfg] { (void)connectOne(cfg); });
    }
    for (auto& w : workers) w.join();
    publish();
  });
}

base::Status Manager::Connect(const ServerConfig& cfg) {
  auto listing = connectOne(cfg);
  publish();
  if (!listing.ok()) return listing.error();
  return base::Ok();
}

void Manager::ConnectInBackground(ServerConfig cfg) {
  startTask([this, cfg = std::move(cfg)] { (void)Connect(cfg); });
}

void Manager::DisconnectInBackground(std::string name) {
  startTask([this, name = std::move(name)] { Disconnect(name); });
}

// Leaves clients_ and listed_ alone, so the status can show a failed attempt while an older client
// still serves. The configuration is remembered even so, which lets Restart try a server that has
// never connected.
void Manager::setFailed(const ServerConfig& cfg, std::string err) {
  std::lock_guard lock(mu_);
  status_[cfg.Name] = ServerStatus{cfg.Name, false, 0, std::move(err), ""};
  configs_[cfg.Name] = cfg;
}

// Connects and lists with no lock held, then installs the client, its tools, its status and its
// configuration together under mu_, so readers never see a mix of two attempts.
base::Result<Manager::Listing> Manager::connectOne(const ServerConfig& cfg) {
  auto client = Client::Connect(cfg, opts_.client, life_);
  if (!client.ok()) {
    // An older client of that name stays connected and published.
    setFailed(cfg, client.error().Message());
    return client.error();
  }
  std::shared_ptr<Client> fresh = std::move(*client);
  auto defs = fresh->ListTools(life_);
  if (!defs.ok()) {
    fresh->Close();
    setFailed(cfg, "tools/list 失败: " + defs.error().Message());
    return defs.error();
  }
  std::shared_ptr<Client> old;
  {
    std::lock_guard lock(mu_);
    // Shutdown may have emptied the map while this connection was being made. Pointing old at the
    // new client lets the Close below end it, and the comparison after that tells this case from a
    // replaced client.
    if (shut_down_) {
      old = fresh;
    } else {
      // For a name without a client, operator[] creates a null pointer, so old is null and nothing
      // is closed.
      old = std::exchange(clients_[cfg.Name], fresh);
      listed_[cfg.Name] = *defs;
      status_[cfg.Name] = ServerStatus{cfg.Name, true, static_cast<int>(defs->size()), "", ""};
      configs_[cfg.Name] = cfg;
    }
  }
  // Closing reaps the child; that is not work for under the lock.
  if (old) old->Close();
  if (old == fresh) return errShutDown();
  return Listing{std::move(fresh), std::move(*defs)};
}

void Manager::Disconnect(const std::string& name) {
  std::shared_ptr<Client> old;
  {
    std::lock_guard lock(mu_);
    if (auto it = clients_.find(name); it != clients_.end()) {
      old = std::move(it->second);
      clients_.erase(it);
    }
    listed_.erase(name);
    status_.erase(name);
    // Without a configuration Restart refuses, so a call through a tool that is still published
    // until publish() runs cannot bring the server back.
    configs_.erase(name);
    last_restart_.erase(name);
  }
  if (old) old->Close();
  publish();
}

base::Status Manager::Restart(const std::string& name) {
  ServerConfig cfg;
  std::shared_ptr<Client> old;
  {
    std::lock_guard lock(mu_);
    auto it = configs_.find(name);
    if (it == configs_.end()) {
      return Error("无 " + base::Quote(name) + " 的 MCP 配置,无法重启(可能从未连接过或已被 mcp-delete)");
    }
    // Copied, because the map entry may change or vanish once the lock is released.
    cfg = it->second;
    const auto now = steady_clock::now();
    if (auto last = last_restart_.find(name); last != last_restart_.end()) {
      const auto passed = now - last->second;
      if (passed < opts_.restart_cooldown) {
        return Error("MCP " + base::Quote(name) + " 刚刚才重启过(冷却中,剩 " +
                     remainingText(opts_.restart_cooldown - passed) + "),本次不再重试");
      }
    }
    // Stamped under the same lock as the check and before the attempt. Of several calls that find
    // the connection dead together, one restarts the server and the others get the cooldown error;
    // a failed restart uses up the cooldown too.
    last_restart_[name] = now;
    if (auto c = clients_.find(name); c != clients_.end()) {
      // Unlike Connect, this gives up the old client before a new one exists. If reconnecting
      // fails, the name has no client, and a later call reaches Restart through the error from
      // getClient.
      old = std::move(c->second);
      clients_.erase(c);
    }
  }
  if (old) old->Close();
  // The published executors find the new client by name; no refresh needed.
  auto listing = connectOne(cfg);
  if (!listing.ok()) return listing.error();
  return base::Ok();
}

std::vector<ServerStatus> Manager::Status() const {
  std::lock_guard lock(mu_);
  std::vector<ServerStatus> out;
  out.reserve(status_.size());
  for (const auto& [name, st] : status_) out.push_back(st);
  return out;
}

base::Result<std::shared_ptr<Client>> Manager::getClient(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = clients_.find(name);
  if (it == clients_.end()) return Error("MCP server " + base::Quote(name) + " 未连接");
  // The caller shares ownership, so a client replaced during a call lives until the call returns,
  // though it may be closed meanwhile.
  return it->second;
}

CallOutcome Manager::callToolWithRestart(const base::Context& ctx, const std::string& server,
                                         const std::string& tool, const json& args) {
  std::optional<Error> first;
  if (auto client = getClient(server); client.ok()) {
    CallOutcome out = (*client)->CallTool(tool, args, ctx);
    // Only a lost connection leads on to a restart; any other error is returned as it stands. A
    // finished ctx stops here too, since the retry would run under the same ctx.
    if (!out.err || !looksLikeDeadConnection(out.err) || ctx.Done()) return out;
    first = out.err;
  } else {
    first = client.error();
  }
  if (base::Status restarted = Restart(server); !restarted.ok()) {
    return {"", Error("MCP 调用失败,自动重启也失败: " + first->Message() + " / 重启错误: " +
                      restarted.error().Message())};
  }
  // Looked up again because the restart installed a different client, and a Disconnect may have
  // removed that one since.
  auto client = getClient(server);
  if (!client.ok()) return {"", Error("重启后仍找不到 client: " + client.error().Message())};
  CallOutcome retry = (*client)->CallTool(tool, args, ctx);
  if (retry.err) {
    // Replaces the error alone; any text the retry returned stays in the outcome. There is no
    // second restart, even if the connection is lost again.
    retry.err = base::WrapAs(
        "已自动重启 MCP server " + base::Quote(server) + ",但重试调用仍失败: " + retry.err->Message(), *retry.err);
  }
  return retry;
}

std::vector<tools::Tool> Manager::buildTools(const std::string& server, const std::vector<ToolDef>& defs) {
  std::vector<tools::Tool> out;
  // Weak, because the tool layer holds these executors: a strong pointer there would keep the
  // manager alive and its destructor from running.
  std::weak_ptr<Manager> weak = weak_from_this();
  for (const ToolDef& def : defs) {
    tools::Tool t;
    t.Name = "mcp__" + server + "__" + def.name;
    // One name an endpoint rejects would make every model request fail.
    if (def.name.empty() || !IsPublishableName(t.Name)) continue;
    t.Description = "[MCP:" + server + "] " + def.description;
    t.Parameters = schemaToToolParam(def.inputSchema);
    t.ReadOnly = false;
    t.Executor = [weak, server, name = def.name](const base::Context& ctx,
                                                 const tools::ArgTable& args) -> tools::ToolResult {
      auto mgr = weak.lock();
      if (!mgr) return toolResultOf({"", errShutDown()});
      json obj = json::object();
      for (const auto& [k, v] : args) obj[k] = v;
      return toolResultOf(mgr->callToolWithRestart(ctx, server, name, obj));
    };
    out.push_back(std::move(t));
  }
  return out;
}

void Manager::refreshTools() { publish(); }

void Manager::publish() {
  // The refresh lock keeps publications in the order of the snapshots, so an
  // older list never replaces a newer one.
  std::lock_guard refresh(refresh_mu_);
  std::vector<tools::Tool> published;
  {
    std::lock_guard lock(mu_);
    // Shutdown has already emptied the published list; a late refresh must not fill it again.
    if (shut_down_) return;
    std::map<std::string, std::string> owners;  // published name → server
    for (const auto& [name, defs] : listed_) {
      // A listing can outlast its client: Restart removes just the client, and a failed reconnect
      // leaves the tools listed without one.
      if (!clients_.contains(name)) continue;
      std::string note;
      for (auto& t : buildTools(name, defs)) {
        // emplace keeps an existing entry, and listed_ is walked in name order. Server "a" with
        // tool "b__c" claims mcp__a__b__c first; server "a__b" with tool "c" then finds it taken,
        // and its note names "a" as the publisher.
        auto [owner, fresh] = owners.emplace(t.Name, name);
        if (fresh) {
          published.push_back(std::move(t));
          continue;
        }
        note += (note.empty() ? "" : ", ") + t.Name + (owner->second == name ? "" : "(已由 " + owner->second + " 发布)");
      }
      if (auto st = status_.find(name); st != status_.end()) {
        // Written on each refresh, so a note disappears once the clash is gone.
        st->second.Note = note.empty() ? "" : "重名工具未发布: " + note;
      }
    }
  }
  // Called after mu_ is released but still under refresh_mu_, which is what keeps a slower, older
  // refresh from landing last.
  tools::SetMCPTools(std::move(published));
}

}  // namespace mivra::mcp
