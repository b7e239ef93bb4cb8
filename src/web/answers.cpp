/*
 * Fills httplib responses in place and decodes request bodies in two steps: DecodeObject yields an
 * object, then the field readers take members from it, telling a wrong type (nullopt) from an
 * absent one (a default).
 */
#include "web/answers.h"

#include <httplib.h>

#include <cstdio>

#include "base/json_read.h"

namespace mivra::web {

void AnswerText(httplib::Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content(std::string(text) + "\n", "text/plain; charset=utf-8");
}

void Unwired(httplib::Response& res, std::string_view path) {
  // A string_view need not end in a zero byte, so its length is passed as the precision.
  std::fprintf(stderr, "mivra: web route %.*s reaches no handler\n", static_cast<int>(path.size()), path.data());
  AnswerText(res, 500, "unwired");
}

void NoContent(httplib::Response& res) {
  res.status = 204;
  res.body.clear();
}

void AnswerJSON(httplib::Response& res, std::string json) {
  res.status = 200;
  // Session text and lists: never kept by the browser or anything between.
  res.set_header("Cache-Control", "no-store");
  res.set_content(std::move(json), "application/json");
}

std::optional<nlohmann::json> DecodeObject(const std::string& body) {
  if (!base::CheckOutsideJson(body).ok()) return std::nullopt;
  // With exceptions off, a failed parse comes back as a discarded value, so `{"a":` and `[1]` both
  // end as nullopt.
  auto v = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded() || !v.is_object()) return std::nullopt;
  return v;
}

std::optional<std::string> TextField(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::string();
  if (!it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<bool> BoolField(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return false;
  if (!it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

}  // namespace mivra::web
