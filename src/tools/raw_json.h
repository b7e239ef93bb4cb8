#pragma once
// Byte spans of JSON values, for values that must be kept exactly as they
// were written (stored tool schemas) or cut out of surrounding prose.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mivra::tools {

// (decoded key, raw value) of each member of the object text, which must be
// valid JSON; empty when the text is not an object.
std::vector<std::pair<std::string, std::string_view>> rawMembers(std::string_view object);

// The raw elements of the array text, which must be valid JSON; empty when
// the text is not an array.
std::vector<std::string_view> rawElements(std::string_view array);

// The end (exclusive) of the value that starts at text[i]. An object or array
// ends at the bracket that closes it, either kind counting for either and
// brackets inside strings not at all; text.size() when nothing closes it.
// Safe on any text, not only valid JSON.
size_t rawValueEnd(std::string_view text, size_t i);

}  // namespace mivra::tools
