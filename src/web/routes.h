#pragma once
// The panel's request handling: one dispatch for every method and path, so
// that the rules (Host and Origin checks, the token, POST-only routes, JSON
// bodies) are applied in one place. Internal to Server; one Routes value per
// request, on that request's connection thread, reading only the panel's
// shared state and the listener that request's thread holds.

#include <string>
#include <string_view>

#include "web/listener.h"
#include "web/server.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace mivra::web {

class Routes {
 public:
  Routes(const PanelState& panel, Listener& l) : panel_(panel), l_(l) {}

  void Dispatch(const httplib::Request& req, httplib::Response& res);

  // The handlers of the routes table; each runs after the common checks.
  void handleIndex(const httplib::Request& req, httplib::Response& res);
  void handleEvents(const httplib::Request& req, httplib::Response& res);
  void handleState(const httplib::Request& req, httplib::Response& res);
  void handleFiles(const httplib::Request& req, httplib::Response& res);
  void handleInput(const httplib::Request& req, httplib::Response& res);
  void handleReview(const httplib::Request& req, httplib::Response& res);
  void handleAskAnswer(const httplib::Request& req, httplib::Response& res);
  void handleInterrupt(const httplib::Request& req, httplib::Response& res);
  void handleSessionRename(const httplib::Request& req, httplib::Response& res);
  void handleCompact(const httplib::Request& req, httplib::Response& res);
  void handleMcpList(const httplib::Request& req, httplib::Response& res);
  void handleMcpAdd(const httplib::Request& req, httplib::Response& res);
  void handleSkillList(const httplib::Request& req, httplib::Response& res);
  void handleSkillSearch(const httplib::Request& req, httplib::Response& res);
  void handleSkillInstall(const httplib::Request& req, httplib::Response& res);
  void handleSkillInstallSource(const httplib::Request& req, httplib::Response& res);

 private:
  bool authed(const httplib::Request& req) const;
  void deleteSkill(const std::string& name);
  // The one-field routes, POST only: the field's text (empty when missing)
  // goes to the route's action; an empty field name reads no body.
  struct FieldRoute;
  static const FieldRoute* findFieldRoute(std::string_view path);
  void postField(const httplib::Request& req, httplib::Response& res, const FieldRoute& route);

  const PanelState& panel_;
  Listener& l_;
};

}  // namespace mivra::web
