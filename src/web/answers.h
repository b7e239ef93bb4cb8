#pragma once
// Small pieces shared by the route handlers: the fixed answers and the
// decoding of JSON request bodies.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace httplib {
struct Response;
}

namespace mivra::web {

// Plain-text error answers with a trailing line feed.
void AnswerText(httplib::Response& res, int status, std::string_view text);
inline void Forbidden(httplib::Response& res) { AnswerText(res, 403, "forbidden"); }
inline void BadRequest(httplib::Response& res) { AnswerText(res, 400, "bad request"); }
// 500 with a line on standard error: the route's callback was never set, a
// wiring fault of the program that must not pass for success.
void Unwired(httplib::Response& res, std::string_view path);
// 204 with no body.
void NoContent(httplib::Response& res);
void AnswerJSON(httplib::Response& res, std::string json);

// The body as a JSON object, or nullopt (not JSON, not an object, empty).
std::optional<nlohmann::json> DecodeObject(const std::string& body);
// A text member: "" when missing or null, nullopt when of another type.
std::optional<std::string> TextField(const nlohmann::json& obj, const char* key);
// A boolean member: false when missing or null, nullopt when of another type.
std::optional<bool> BoolField(const nlohmann::json& obj, const char* key);

}  // namespace mivra::web
