#pragma once
// Server: the panel's HTTP face. It serves the embedded page, streams the
// hub's snapshot and events to each browser as server-sent events, and turns
// browser actions into callbacks that the interactive session fills.
//
// Every request to /api must carry the token (query "t" or the header
// "X-Mivra-Token"); the page's own files are public. Every request must come
// from the panel's own origin and, unless the panel is bound to every
// interface, name an expected Host. A request is checked from its head before
// any of its body is read, and each admitted request runs on a thread of its
// own, so open event streams never hold up requests.
//
// Threads: Listen, Serve's start, Relisten and Close run on the session
// loop's thread (Serve then blocks on its own thread). The token, callbacks,
// services and page are set before serving starts and only read afterwards.
// Handlers run on connection threads.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/embed.h"
#include "base/result.h"
#include "web/hub.h"
#include "web/services.h"

namespace mivra::web {

class Listener;

// Every callback must be set before serving: an absent one is a wiring fault,
// and its route answers 500 "unwired" rather than pretend it ran.
// Callbacks run on connection threads and must not wait for the session
// loop: Relisten and Close, called from that loop, give those threads only a
// short grace before returning; a callback still running then finishes on
// its own, and may do so after the Server is gone. The callbacks themselves
// stay alive with it (see PanelState); what they reach by reference must
// outlive the process's connection threads.
struct Callbacks {
  // Each action hands its request to the session and returns at once: false
  // when the session cannot take it now (its queue is full), which the route
  // answers with 503. A connection thread never waits for the session.
  std::function<bool(const std::string& text)> OnInput;
  std::function<bool(bool approve)> OnReview;
  std::function<bool(const std::string& answer)> OnAskAnswer;
  std::function<bool()> OnInterrupt;
  std::function<std::vector<std::string>()> OnListFiles;
  std::function<bool()> OnNewSession;
  std::function<bool(const std::string& id)> OnSwitchSession;
  std::function<bool(const std::string& id, const std::string& title)> OnRenameSession;
  std::function<bool(const std::string& id)> OnDeleteSession;
  std::function<bool(const std::string& role)> OnSetModel;
  std::function<bool(const std::string& mode)> OnSetMode;
  std::function<bool(const std::string& mode)> OnSetSandbox;
  std::function<bool(const std::string& mode)> OnSetWorkingMode;
  std::function<bool(const std::string& lang)> OnSetLang;
  std::function<bool()> OnCompact;
  std::function<bool(const McpServerConfig& cfg)> OnMcpAdd;
  std::function<bool(const std::string& name)> OnMcpDelete;
};

// 16 secure random bytes as 32 lowercase hexadecimal digits; an error (never
// a fixed stand-in) when the random source fails.
base::Result<std::string> RandomToken();

// Everything a request reads of its panel. Owned jointly by the Server and
// by each listener it opens, which every serving thread holds: a request
// still being served when the Server goes (Close gives serving threads only
// a short grace) reads nothing freed. Written only before serving starts,
// read without a lock afterwards.
struct PanelState {
  std::shared_ptr<Hub> hub;
  std::string token;
  std::span<const base::EmbeddedFile> page;
  Callbacks callbacks;
  Services services;
};

class Server {
 public:
  Server(std::shared_ptr<Hub> hub, std::string token);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // Closes the panel.
  ~Server();

  // Replaces the token when text is non-empty. Before serving only.
  void SetToken(std::string token);
  const std::string& Token() const { return state_->token; }
  // The page's file tree, the one compiled into the program unless replaced;
  // an empty tree makes page requests answer 500 "embed error". The files
  // must outlive the process's connection threads (they are the program's
  // own, compiled in).
  void SetPage(std::span<const base::EmbeddedFile> files) { state_->page = files; }

  // Opens the listener; returns the panel's address "http://host:port/?t=token".
  // An empty host is "127.0.0.1"; port 0 picks a free port.
  base::Result<std::string> Listen(const std::string& host, int port);
  // Serves on the listener until Close or Relisten; blocks. Without a
  // listener, or when it is already served, returns at once.
  base::Status Serve();
  // Closes the current listener (ending every open stream) and serves on a
  // new one. On failure the panel stays closed.
  base::Result<std::string> Relisten(const std::string& host, int port);
  // Stops the panel for good: wakes every open event stream, closes the
  // listener and every connection without waiting on any peer. Safe to call
  // repeatedly.
  void Close();

  // Set before serving; they live in the panel's shared state.
  Callbacks& callbacks;
  Services& services;

 private:
  explicit Server(std::shared_ptr<PanelState> state);
  base::Result<std::string> listenLocked(const std::string& host, int port);

  const std::shared_ptr<PanelState> state_;

  std::mutex mu_;  // guards current_
  std::shared_ptr<Listener> current_;
};

}  // namespace mivra::web
