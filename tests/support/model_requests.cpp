/*
 * Parses a recorded body as JSON and pulls message texts out of its "messages" list. The public
 * readers all go through messages and contentOf, so a body that is not JSON reads as having no
 * messages.
 */
#include "tests/support/model_requests.h"

#include <nlohmann/json.hpp>

namespace mivra::testing {
namespace {

using nlohmann::json;

// Content may be a string or an array of parts; text parts are joined without a separator and
// other parts are skipped. Null or absent content gives "".
std::string contentOf(const json& msg) {
  const json& c = msg.value("content", json());
  if (c.is_string()) return c.get<std::string>();
  std::string out;
  if (c.is_array()) {
    for (const json& p : c) {
      if (p.value("type", "") == "text") out += p.value("text", "");
    }
  }
  return out;
}

json messages(const RecordedRequest& req) {
  // With false as the third argument a parse error yields a discarded value instead of throwing,
  // and the next check turns that into an empty list.
  json body = json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.contains("messages")) return json::array();
  return body["messages"];
}

}  // namespace

std::string SystemPromptOf(const RecordedRequest& req) {
  json msgs = messages(req);
  if (msgs.empty() || msgs[0].value("role", "") != "system") return "";
  return contentOf(msgs[0]);
}

std::string LastMessageOf(const RecordedRequest& req) {
  json msgs = messages(req);
  return msgs.empty() ? "" : contentOf(msgs.back());
}

std::vector<std::string> MessagesOf(const RecordedRequest& req, std::string_view role) {
  std::vector<std::string> out;
  for (const json& m : messages(req)) {
    if (m.value("role", "") == role) out.push_back(contentOf(m));
  }
  return out;
}

}  // namespace mivra::testing
