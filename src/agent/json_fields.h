#pragma once
// Strict reading of JSON arguments into records: a field of the wrong type is
// an error (the first one is kept, reading goes on), null and missing fields
// read as zero values, unknown fields are ignored.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mivra::agent {

// Parses text that must hold one JSON object (or null, which reads as an
// empty object). The error text is the decoder's, without its prefix; text
// holding a NUL byte is refused.
base::Result<nlohmann::json> parseJSONObject(std::string_view text);

// parseJSONObject for what an endpoint answered: invalid UTF-8 and unpaired
// surrogate escapes read as U+FFFD instead of failing the whole answer.
base::Result<nlohmann::json> parseAnswerObject(std::string_view text);

// A text field of a tool call's argument text, read leniently: "" when the
// text does not decode to an object or the field is missing or not a text.
std::string textArg(std::string_view args, std::string_view key);

class fieldReader {
 public:
  // Each reader takes the containing object (or null) and the field's path
  // for the error text, e.g. "questions.options".
  std::string text(const nlohmann::json& obj, std::string_view key, std::string_view path);
  bool flag(const nlohmann::json& obj, std::string_view key, std::string_view path);
  // A whole number that fits 64 bits; a fraction is a type error.
  int64_t integer(const nlohmann::json& obj, std::string_view key, std::string_view path);
  // The field when it is an object, else null (a type error unless null).
  const nlohmann::json& member(const nlohmann::json& obj, std::string_view key, std::string_view path);
  // True when the field is present and not null.
  static bool present(const nlohmann::json& obj, std::string_view key);
  // The field's array, or an empty array when it is missing, null or mistyped.
  const nlohmann::json& list(const nlohmann::json& obj, std::string_view key, std::string_view path);
  // An element of a list that must be an object: the element, or null.
  const nlohmann::json& object(const nlohmann::json& v, std::string_view path);
  // An element of a list that must be a text.
  std::string textValue(const nlohmann::json& v, std::string_view path);

  bool failed() const { return !err_.empty(); }
  const std::string& error() const { return err_; }

 private:
  const nlohmann::json& field(const nlohmann::json& obj, std::string_view key);
  void mismatch(const nlohmann::json& v, std::string_view path, std::string_view want);
  std::string err_;
};

// Decodes args as an object and runs read(fieldReader&, const json&) on it;
// a syntax or type error becomes "<prefix><decoder text>".
template <typename T, typename Read>
base::Result<T> decodeWith(std::string_view args, std::string_view prefix, Read read) {
  auto obj = parseJSONObject(args);
  if (!obj.ok()) return base::Error(std::string(prefix) + obj.error().Message());
  fieldReader r;
  T out = read(r, *obj);
  if (r.failed()) return base::Error(std::string(prefix) + r.error());
  return out;
}

}  // namespace mivra::agent
