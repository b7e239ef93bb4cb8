#include "tools/raw_json.h"

#include <nlohmann/json.hpp>

namespace mivra::tools {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t skipBlanks(std::string_view s, size_t i) {
  while (i < s.size() && isBlank(s[i])) i++;
  return i;
}

// The end of the string whose opening quote is at s[i].
size_t stringEnd(std::string_view s, size_t i) {
  for (i++; i < s.size(); i++) {
    if (s[i] == '\\') i++;
    else if (s[i] == '"') return i + 1;
  }
  return s.size();
}

}  // namespace

size_t rawValueEnd(std::string_view s, size_t i) {
  if (i >= s.size()) return s.size();
  if (s[i] == '"') return stringEnd(s, i);
  if (s[i] != '{' && s[i] != '[') {
    while (i < s.size() && !isBlank(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']') i++;
    return i;
  }
  int depth = 0;
  for (; i < s.size(); i++) {
    char c = s[i];
    if (c == '"') {
      i = stringEnd(s, i) - 1;
    } else if (c == '{' || c == '[') {
      depth++;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return i + 1;
    }
  }
  return s.size();
}

namespace {

// Walks the members (object) or elements (array) of the container at the
// start of s, calling visit(key token or "", value span) for each.
template <typename Visit>
void walk(std::string_view s, char open, Visit visit) {
  size_t i = skipBlanks(s, 0);
  if (i >= s.size() || s[i] != open) return;
  i = skipBlanks(s, i + 1);
  while (i < s.size() && s[i] != '}' && s[i] != ']') {
    std::string_view key;
    if (open == '{') {
      size_t kend = stringEnd(s, i);
      key = s.substr(i, kend - i);
      i = skipBlanks(s, kend);
      i = skipBlanks(s, i + 1);  // the colon
    }
    size_t vend = rawValueEnd(s, i);
    visit(key, s.substr(i, vend - i));
    i = skipBlanks(s, vend);
    if (i < s.size() && s[i] == ',') i = skipBlanks(s, i + 1);
  }
}

}  // namespace

std::vector<std::pair<std::string, std::string_view>> rawMembers(std::string_view object) {
  std::vector<std::pair<std::string, std::string_view>> out;
  walk(object, '{', [&](std::string_view keyToken, std::string_view value) {
    // Keys may hold escapes; decode them so that lookups compare texts.
    auto key = nlohmann::json::parse(keyToken, nullptr, false);
    out.emplace_back(key.is_string() ? key.get<std::string>() : std::string(), value);
  });
  return out;
}

std::vector<std::string_view> rawElements(std::string_view array) {
  std::vector<std::string_view> out;
  walk(array, '[', [&](std::string_view, std::string_view value) { out.push_back(value); });
  return out;
}

}  // namespace mivra::tools
