#include "web/server.h"

#include "base/crypto.h"
#include "embed/web_page.h"
#include "web/listener.h"
#include "web/request_head.h"
#include "web/routes.h"
#include "web/static_files.h"

namespace mivra::web {

namespace {

std::string displayHost(const std::string& host, const std::vector<std::string>& allowed) {
  if (host == "0.0.0.0" || host == "::") return allowed.back();  // the LAN address found at Listen
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

Verdict admit(const PanelState& panel, const Listener& l, const RequestHead& head) {
  Verdict v;
  v.status = AdmitHead(head, AdmitRules{panel.token, &l.allowedHosts(), l.anyHost()});
  // A page opened without its token, or with an old one, tells its user why
  // in the panel's language.
  if (v.status == 403) v.answer = ClosingAnswer(403, "Content-Language: " + panel.hub->Lang() + "\r\n");
  // The page's files never take a serving thread.
  if (v.status == 0 && !NeedsToken(head.path)) v = PageVerdict(panel.page, head);
  return v;
}

}  // namespace

base::Result<std::string> RandomToken() {
  auto hex = base::RandomHex(16);
  if (!hex) return base::Wrap("web token", hex.error());
  return *hex;
}

Server::Server(std::shared_ptr<Hub> hub, std::string token)
    : Server(std::make_shared<PanelState>(PanelState{std::move(hub), std::move(token), embed::web_page(), {}, {}})) {}

Server::Server(std::shared_ptr<PanelState> state)
    : callbacks(state->callbacks), services(state->services), state_(std::move(state)) {}

Server::~Server() { Close(); }

void Server::SetToken(std::string token) {
  if (!token.empty()) state_->token = std::move(token);
}

base::Result<std::string> Server::Listen(const std::string& host, int port) {
  std::lock_guard lock(mu_);
  return listenLocked(host, port);
}

base::Result<std::string> Server::listenLocked(const std::string& given_host, int port) {
  const std::string host = given_host.empty() ? "127.0.0.1" : given_host;
  // The listener, and through it every serving thread, holds the panel's
  // state, never the Server.
  auto l = Listener::Open(
      host, port,
      [panel = state_](Listener& l, const httplib::Request& req, httplib::Response& res) {
        Routes(*panel, l).Dispatch(req, res);
      },
      [panel = state_](const Listener& l, const RequestHead& head) { return admit(*panel, l, head); });
  if (!l) return l.error();
  if (current_) current_->Shutdown();
  current_ = *l;
  return "http://" + displayHost(host, current_->allowedHosts()) + ":" + std::to_string(current_->port()) +
         "/?t=" + state_->token;
}

base::Status Server::Serve() {
  std::shared_ptr<Listener> l;
  {
    std::lock_guard lock(mu_);
    // Relisten may have replaced and started the listener meanwhile.
    if (!current_ || current_->started()) return base::Ok();
    l = current_;
    MIVRA_TRY(l->Start());
  }
  return l->Wait();
}

base::Result<std::string> Server::Relisten(const std::string& host, int port) {
  std::lock_guard lock(mu_);
  if (current_) {
    current_->Shutdown();
    current_.reset();
  }
  auto url = listenLocked(host, port);
  if (!url) return url.error();
  MIVRA_TRY(current_->Start());
  return url;
}

void Server::Close() {
  std::lock_guard lock(mu_);
  if (!current_) return;
  current_->Shutdown();
  current_.reset();
}

}  // namespace mivra::web
