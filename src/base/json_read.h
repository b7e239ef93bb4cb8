#pragma once
// Reading JSON that came from outside: guards every reader puts in front of
// the JSON library, and strict readers of one field of a stored record.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"

namespace mivra::base {

// Arrays and objects nested deeper than this are refused: the library parses
// without recursing, but copying a value and writing it recurse once per
// level, so a small hostile text could otherwise exhaust the stack.
inline constexpr int kMaxJsonDepth = 512;

// The guard every reader of outside text puts before accepting or parsing
// it. It refuses a NUL byte (the library takes one for the end of its input,
// so that "{}\0 junk" would read as "{}"; the error names its offset) and
// nesting deeper than kMaxJsonDepth (the error names the offset where the
// limit is crossed). Linear in the text, and allocates nothing.
Status CheckOutsideJson(std::string_view text);

// Whether text is one valid JSON value that passes CheckOutsideJson.
bool AcceptJson(std::string_view text);

// Text an endpoint sent, made decodable: each invalid UTF-8 byte and each
// \uXXXX escape of an unpaired surrogate becomes U+FFFD, so that one bad
// character costs that character rather than the whole answer or event.
// Everything else, mistakes the decoder must still refuse included, is kept.
std::string ReplaceInvalidJsonText(std::string_view text);

// Field readers of stored records (session files, preferences): a missing
// key or a null leaves the field as it is; a value of another type, or an
// integer that does not fit, returns false so that the caller can reject the
// whole record rather than keep a half-read one.

bool ReadJsonText(const nlohmann::json& obj, const char* key, std::string& out);
bool ReadJsonBool(const nlohmann::json& obj, const char* key, bool& out);
bool ReadJsonInt(const nlohmann::json& obj, const char* key, int64_t& out);

}  // namespace mivra::base
