#pragma once
// UTF-8 decoding and encoding shared by the text helpers and the JSON writer.
// Decoding is strict (no overlong forms, no surrogates, nothing above
// U+10FFFF) and reports an invalid byte as one byte, so every caller walks
// broken input one byte at a time and can replace each bad byte on its own.

#include <cstddef>
#include <string>
#include <string_view>

namespace mivra::base {

inline constexpr char32_t kRuneError = 0xFFFD;

struct DecodedRune {
  char32_t rune;  // kRuneError when invalid
  int size;       // bytes consumed: 1..4; 1 for an invalid byte; 0 at the end
  bool valid;
};

// Decodes the code point that starts at s[i].
inline DecodedRune DecodeRune(std::string_view s, size_t i) {
  if (i >= s.size()) return {kRuneError, 0, false};
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned c0 = b(i);
  if (c0 < 0x80) return {c0, 1, true};
  const size_t left = s.size() - i;
  constexpr DecodedRune bad{kRuneError, 1, false};
  const auto cont = [](unsigned c) { return (c & 0xC0) == 0x80; };
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (left < 2 || !cont(b(i + 1))) return bad;
    return {((c0 & 0x1Fu) << 6) | (b(i + 1) & 0x3Fu), 2, true};
  }
  if (c0 >= 0xE0 && c0 <= 0xEF) {
    if (left < 3) return bad;
    const unsigned c1 = b(i + 1);
    // E0 needs A0..BF (no overlong); ED needs 80..9F (no surrogates).
    const unsigned lo = c0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = c0 == 0xED ? 0x9F : 0xBF;
    if (c1 < lo || c1 > hi || !cont(b(i + 2))) return bad;
    return {((c0 & 0x0Fu) << 12) | ((c1 & 0x3Fu) << 6) | (b(i + 2) & 0x3Fu), 3, true};
  }
  if (c0 >= 0xF0 && c0 <= 0xF4) {
    if (left < 4) return bad;
    const unsigned c1 = b(i + 1);
    const unsigned lo = c0 == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = c0 == 0xF4 ? 0x8F : 0xBF;
    if (c1 < lo || c1 > hi || !cont(b(i + 2)) || !cont(b(i + 3))) return bad;
    return {((c0 & 0x07u) << 18) | ((c1 & 0x3Fu) << 12) | ((b(i + 2) & 0x3Fu) << 6) | (b(i + 3) & 0x3Fu), 4,
            true};
  }
  return bad;
}

// Appends the UTF-8 form of r; surrogates and values above U+10FFFF become U+FFFD.
inline void AppendRune(std::string& out, char32_t r) {
  if ((r >= 0xD800 && r <= 0xDFFF) || r > 0x10FFFF) r = kRuneError;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

}  // namespace mivra::base
