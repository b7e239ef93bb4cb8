#pragma once
// Reading JSON that came from outside: guards every reader puts in front of
// the JSON library, and strict readers of one field of a stored record.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"

namespace mivra::base {

// The JSON library takes a NUL byte for the end of its input, so that
// "{}\0 junk" would read as "{}". Every reader of outside text refuses such
// text before accepting or parsing it; the error names the NUL's offset.
Status CheckJsonNoNul(std::string_view text);

// Whether text is one valid JSON value, with no NUL byte anywhere.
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
