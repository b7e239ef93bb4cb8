#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

#include "base/json_read.h"
#include "base/text.h"

namespace mivra::base {
namespace {

// The value of the four hex digits at s[i], or none.
std::optional<unsigned> hex4(std::string_view s, size_t i) {
  if (i + 4 > s.size()) return std::nullopt;
  unsigned v = 0;
  for (size_t k = i; k < i + 4; k++) {
    const char c = s[k];
    unsigned d = 0;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    v = v * 16 + d;
  }
  return v;
}

// The code unit of a \uXXXX escape at s[i], or none.
std::optional<unsigned> escapedUnit(std::string_view s, size_t i) {
  if (i + 1 >= s.size() || s[i] != '\\' || s[i + 1] != 'u') return std::nullopt;
  return hex4(s, i + 2);
}

bool isHigh(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

Status CheckOutsideJson(std::string_view text) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) return Error("invalid character NUL at offset " + std::to_string(nul));
  // Brackets inside strings do not count; a mistake elsewhere is left for the
  // decoder to report, so this scan only needs to know where strings are.
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') i++;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) {
        return Error("invalid JSON: nested deeper than " + std::to_string(kMaxJsonDepth) + " levels at offset " +
                     std::to_string(i));
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      depth--;
    }
  }
  return Ok();
}

bool AcceptJson(std::string_view text) { return CheckOutsideJson(text).ok() && nlohmann::json::accept(text); }

std::string ReplaceInvalidJsonText(std::string_view text) {
  const std::string s = ToValidUTF8(text);
  std::string out;
  out.reserve(s.size());
  // Outside strings a backslash is a mistake the decoder reports anyway, so
  // every backslash can be taken as the start of an escape.
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '\\') {
      out += s[i++];
      continue;
    }
    const std::optional<unsigned> unit = escapedUnit(s, i);
    if (!unit) {
      const size_t n = std::min<size_t>(2, s.size() - i);
      out.append(s, i, n);
      i += n;
      continue;
    }
    if (!isHigh(*unit) && !isLow(*unit)) {
      out.append(s, i, 6);
    } else if (std::optional<unsigned> next = escapedUnit(s, i + 6); isHigh(*unit) && next && isLow(*next)) {
      out.append(s, i, 12);
      i += 6;
    } else {
      out += "\\ufffd";
    }
    i += 6;
  }
  return out;
}

}  // namespace mivra::base
