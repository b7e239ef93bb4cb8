#include "tools/html_entities.h"

#include <algorithm>
#include <cstring>

#include "base/utf8.h"

namespace mivra::tools {
namespace {

using detail::kNamedEntities;
using detail::kNamedEntityCount;
using detail::NamedEntity;

constexpr size_t kLongestName = detail::kLongestEntityName;
// Legacy names (no ";") are at most this long ("middot", "brvbar", ...).
constexpr size_t kLongestLegacyName = 6;

const NamedEntity* findEntity(std::string_view name) {
  const NamedEntity* end = kNamedEntities + kNamedEntityCount;
  const NamedEntity* it = std::lower_bound(kNamedEntities, end, name, [](const NamedEntity& e, std::string_view n) {
    return std::string_view(e.name) < n;
  });
  if (it == end || std::string_view(it->name) != name) return nullptr;
  return it;
}

// What pages mean by the C1 range: Windows-1252; 0 marks the five holes,
// which keep their own value.
constexpr char32_t kC1Replacement[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

int digitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the numeric reference at s[i] ("&#..."); returns the bytes used,
// or 0 when there are no digits and the text stays as written.
size_t decodeNumeric(std::string_view s, size_t i, std::string& out) {
  size_t j = i + 2;
  const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
  if (hex) ++j;
  const size_t digits_start = j;
  uint32_t value = 0;
  bool too_big = false;
  for (; j < s.size(); ++j) {
    const int d = digitValue(s[j], hex);
    if (d < 0) break;
    if (value > 0x10FFFF) {
      too_big = true;
    } else {
      value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    }
  }
  if (j == digits_start) return 0;
  if (j < s.size() && s[j] == ';') ++j;
  char32_t r = value;
  if (too_big || r > 0x10FFFF || r == 0 || (r >= 0xD800 && r <= 0xDFFF)) {
    r = base::kRuneError;
  } else if (r >= 0x80 && r <= 0x9F && kC1Replacement[r - 0x80] != 0) {
    r = kC1Replacement[r - 0x80];
  }
  base::AppendRune(out, r);
  return j - i;
}

void appendEntity(std::string& out, const NamedEntity& e) {
  base::AppendRune(out, e.first);
  if (e.second != 0) base::AppendRune(out, e.second);
}

// Decodes the named reference at s[i] ("&name"); returns the bytes used, or 0
// when no name matches.
size_t decodeNamed(std::string_view s, size_t i, std::string& out) {
  size_t j = i + 1;
  while (j < s.size() && j - i <= kLongestName && isAlnum(s[j])) ++j;
  if (j < s.size() && s[j] == ';') ++j;
  const std::string_view name = s.substr(i + 1, j - i - 1);
  if (name.empty()) return 0;
  if (const NamedEntity* e = findEntity(name)) {
    appendEntity(out, *e);
    return j - i;
  }
  // A legacy name may run straight into the text that follows it.
  for (size_t n = std::min(name.size() - 1, kLongestLegacyName); n >= 2; --n) {
    if (const NamedEntity* e = findEntity(name.substr(0, n))) {
      appendEntity(out, *e);
      return n + 1;
    }
  }
  return 0;
}

}  // namespace

std::string DecodeHTMLEntities(std::string_view s) {
  if (s.find('&') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, amp - i));
    size_t used = 0;
    if (amp + 1 < s.size() && s[amp + 1] == '#') {
      used = decodeNumeric(s, amp, out);
    } else {
      used = decodeNamed(s, amp, out);
    }
    if (used == 0) {
      out.push_back('&');
      used = 1;
    }
    i = amp + used;
  }
  return out;
}

}  // namespace mivra::tools
