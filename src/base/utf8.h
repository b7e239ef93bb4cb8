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

namespace utf8_detail {

// Bytes in the sequence that lead byte c0 starts (2..4), or 0 when it can
// start none (a continuation byte, C0, C1, F5..FF).
constexpr int SequenceLength(unsigned c0) {
  if (c0 >= 0xC2 && c0 <= 0xDF) return 2;
  if (c0 >= 0xE0 && c0 <= 0xEF) return 3;
  if (c0 >= 0xF0 && c0 <= 0xF4) return 4;
  return 0;
}

// Whether c may follow at offset k (1..3) of the sequence led by c0. The
// second byte is narrower after E0 and F0 (no overlong forms), ED (no
// surrogates) and F4 (nothing above U+10FFFF).
constexpr bool Fits(unsigned c0, size_t k, unsigned c) {
  unsigned lo = 0x80, hi = 0xBF;
  if (k == 1) {
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xED) hi = 0x9F;
    if (c0 == 0xF4) hi = 0x8F;
  }
  return c >= lo && c <= hi;
}

// How many bytes from s[i] (a lead byte of an n-byte sequence) fit it, at most n.
inline size_t FittingBytes(std::string_view s, size_t i, int n) {
  const auto c0 = static_cast<unsigned char>(s[i]);
  size_t k = 1;
  while (k < static_cast<size_t>(n) && i + k < s.size() && Fits(c0, k, static_cast<unsigned char>(s[i + k]))) ++k;
  return k;
}

// DecodeRune for any other lead byte c0 (0x80 and above) at s[i].
inline DecodedRune DecodeOther(std::string_view s, size_t i, unsigned c0) {
  const int n = SequenceLength(c0);
  if (n == 0 || FittingBytes(s, i, n) < static_cast<size_t>(n)) return {kRuneError, 1, false};
  char32_t rune = c0 & (0x7Fu >> n);
  for (int k = 1; k < n; ++k) rune = (rune << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3Fu);
  return {rune, n, true};
}

}  // namespace utf8_detail

// Decodes the code point that starts at s[i].
inline DecodedRune DecodeRune(std::string_view s, size_t i) {
  if (i >= s.size()) return {kRuneError, 0, false};
  const unsigned c0 = static_cast<unsigned char>(s[i]);
  if (c0 < 0x80) return {c0, 1, true};
  // Three-byte forms led by E1..EC or EE..EF (most of the BMP) have no range
  // to check beyond their continuation bytes.
  if (c0 >= 0xE1 && c0 <= 0xEF && c0 != 0xED && i + 2 < s.size()) {
    const unsigned c1 = static_cast<unsigned char>(s[i + 1]), c2 = static_cast<unsigned char>(s[i + 2]);
    if ((c1 & 0xC0u) == 0x80 && (c2 & 0xC0u) == 0x80) return {((c0 & 0x0Fu) << 12) | ((c1 & 0x3Fu) << 6) | (c2 & 0x3Fu), 3, true};
  }
  return utf8_detail::DecodeOther(s, i, c0);
}

// True when the bytes from s[i] to the end are the start of a valid sequence
// that is cut short: more bytes may still make it a character. Readers of a
// stream hold such a tail instead of reporting it invalid.
inline bool IsIncompleteRune(std::string_view s, size_t i) {
  if (i >= s.size()) return false;
  const int n = utf8_detail::SequenceLength(static_cast<unsigned char>(s[i]));
  const size_t left = s.size() - i;
  return n > 0 && left < static_cast<size_t>(n) && utf8_detail::FittingBytes(s, i, n) == left;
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
