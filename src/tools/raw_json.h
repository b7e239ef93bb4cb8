#pragma once
// Byte spans of the members of a JSON object or the elements of a JSON array,
// for values that must be kept exactly as they were written (stored tool
// schemas). The text must already be known to be valid JSON.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mivra::tools {

// (decoded key, raw value) of each member of the object text; empty when the
// text is not an object.
std::vector<std::pair<std::string, std::string_view>> rawMembers(std::string_view object);

// The raw elements of the array text; empty when the text is not an array.
std::vector<std::string_view> rawElements(std::string_view array);

}  // namespace mivra::tools
