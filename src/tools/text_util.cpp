/*
 * Trims, lower-cases and quotes text that may hold broken UTF-8. Trimming and quoting share one
 * decoder and treat its answer 0 differently: trimming stops there, quoting escapes a single byte
 * and goes on. trimSpace returns a view into its argument, so the caller's text must outlive the
 * result.
 */
#include "tools/text_util.h"

#include <cstdint>
#include <cstdio>

namespace mivra::tools {
namespace {

// Length of the valid UTF-8 sequence at s[i] and its code point, or 0.
size_t decodeRune(std::string_view s, size_t i, uint32_t& cp) {
  // The first byte is read before any length test, so i must be less than s.size().
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  // The mask keeps the lead byte's payload bits: E4 B8 AD starts as 4, becomes 0x138 and ends as
  // 0x4E2D.
  cp = c & (0xFF >> (n + 1));
  for (size_t k = 1; k < n; k++) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  // Indexed by sequence length, the smallest code point that needs it: E0 80 80 decodes to 0,
  // below 0x800, and is refused as overlong.
  static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool isSpace(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  while (!s.empty()) {
    uint32_t cp = 0;
    size_t n = decodeRune(s, 0, cp);
    if (n == 0 || !isSpace(cp)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Walk back to the start of the last sequence.
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) start--;
    uint32_t cp = 0;
    size_t n = decodeRune(s, start, cp);
    // The sequence must fill the whole tail. For a space followed by a stray 0x80, n is 1 but the
    // tail is 2 bytes; without this test the stray byte would be cut off as if it were the space.
    if (n != s.size() - start || !isSpace(cp)) break;
    s.remove_suffix(n);
  }
  return s;
}

// Bytes of multi-byte characters are 0x80 or above, outside A-Z, so UTF-8 text stays intact.
std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

std::string quoteText(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    size_t n = decodeRune(s, i, cp);
    char buf[8];
    // Only one byte is consumed, so decoding resumes at the next: a stray 0x80 before "a" gives
    // \x80a.
    if (n == 0) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i]));
      out += buf;
      i++;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        // Control characters without a short escape land here, such as 0x1B, written \x1b.
        if (cp < 0x20 || cp == 0x7F) {
          std::snprintf(buf, sizeof buf, "\\x%02x", cp);
          out += buf;
        } else {
          out.append(s.substr(i, n));
        }
    }
    i += n;
  }
  out += '"';
  return out;
}

}  // namespace mivra::tools
