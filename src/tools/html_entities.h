#pragma once
// Decoding of HTML character references (named, decimal and hexadecimal) the
// way a browser decodes them in text content. Pure and thread-safe.

#include <cstddef>
#include <string>
#include <string_view>

namespace mivra::tools {

// s with every character reference replaced by its characters. A reference
// that names nothing is kept as written; a legacy name without ";" is
// recognised as the longest such name at the start ("&notit;" reads as "¬it;").
// Numeric references to 0, surrogates or beyond U+10FFFF become U+FFFD, and
// 0x80..0x9F are read as the Windows-1252 characters pages mean by them.
std::string DecodeHTMLEntities(std::string_view s);

namespace detail {
// The longest name in the table, ";" included.
constexpr size_t kLongestEntityName = 32;
struct NamedEntity {
  // With its ";" where the name requires one. Held in place rather than
  // pointed to, so the table needs no relocation when the program starts.
  char name[kLongestEntityName + 1];
  char32_t first;
  char32_t second;  // 0 when the reference stands for one code point
};
extern const NamedEntity kNamedEntities[];
extern const size_t kNamedEntityCount;
}  // namespace detail

}  // namespace mivra::tools
