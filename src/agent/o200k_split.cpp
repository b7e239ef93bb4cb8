#include "agent/o200k_split.h"

#include <utf8proc.h>

#include <array>
#include <cstdint>

#include "base/text.h"

namespace mivra::agent::o200k {

const std::string_view kPattern =
    "[^\\r\\n\\p{L}\\p{N}]?[\\p{Lu}\\p{Lt}\\p{Lm}\\p{Lo}\\p{M}]*[\\p{Ll}\\p{Lm}\\p{Lo}\\p{M}]+(?i:'s|'t|'re|'ve|'m|'ll|'d)?"
    "|[^\\r\\n\\p{L}\\p{N}]?[\\p{Lu}\\p{Lt}\\p{Lm}\\p{Lo}\\p{M}]+[\\p{Ll}\\p{Lm}\\p{Lo}\\p{M}]*(?i:'s|'t|'re|'ve|'m|'ll|'d)?"
    "|\\p{N}{1,3}| ?[^\\s\\p{L}\\p{N}]+[\\r\\n/]*|\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+";

namespace {

// Character classes as bits; the pattern's sets are unions of them.
enum : uint8_t {
  kUpper = 1,        // Lu, Lt
  kLower = 2,        // Ll
  kOtherLetter = 4,  // Lm, Lo
  kMark = 8,         // Mn, Mc, Me
  kNumber = 16,      // Nd, Nl, No
  kSpace = 32,       // Unicode White_Space
  kNewline = 64,     // \r, \n
};
constexpr uint8_t kLetter = kUpper | kLower | kOtherLetter;
constexpr uint8_t kHead = kUpper | kOtherLetter | kMark;  // [\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]
constexpr uint8_t kTail = kLower | kOtherLetter | kMark;  // [\p{Ll}\p{Lm}\p{Lo}\p{M}]

uint8_t classify(char32_t cp) {
  uint8_t bits = 0;
  if (cp == '\r' || cp == '\n') bits |= kNewline;
  if (base::IsSpaceRune(cp)) bits |= kSpace;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LT: bits |= kUpper; break;
    case UTF8PROC_CATEGORY_LL: bits |= kLower; break;
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO: bits |= kOtherLetter; break;
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME: bits |= kMark; break;
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO: bits |= kNumber; break;
    default: break;
  }
  return bits;
}

// Classes of the Basic Multilingual Plane, built on first use; code points
// above it are rare enough to ask the Unicode tables each time.
const std::array<uint8_t, 0x10000>& bmpClasses() {
  static const auto table = [] {
    std::array<uint8_t, 0x10000> t{};
    for (char32_t cp = 0; cp < 0x10000; ++cp) t[cp] = classify(cp);
    return t;
  }();
  return table;
}

struct Char {
  uint8_t cls;
  uint8_t len;
};

class Scanner {
 public:
  explicit Scanner(std::string_view text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()), bmp_(bmpClasses()) {}

  size_t size() const { return n_; }
  unsigned char byte(size_t i) const { return p_[i]; }

  // The character at i (< size); the text is valid UTF-8.
  Char at(size_t i) const {
    const unsigned c = p_[i];
    if (c < 0x80) return {bmp_[c], 1};
    if (c < 0xE0) return {bmp_[((c & 0x1Fu) << 6) | (p_[i + 1] & 0x3Fu)], 2};
    if (c < 0xF0) return {bmp_[((c & 0x0Fu) << 12) | ((p_[i + 1] & 0x3Fu) << 6) | (p_[i + 2] & 0x3Fu)], 3};
    const char32_t cp = ((c & 0x07u) << 18) | ((p_[i + 1] & 0x3Fu) << 12) | ((p_[i + 2] & 0x3Fu) << 6) |
                        (p_[i + 3] & 0x3Fu);
    return {classify(cp), 4};
  }

  // The end of the run of characters from i whose class meets mask.
  size_t run(size_t i, uint8_t mask) const {
    while (i < n_) {
      const Char c = at(i);
      if (!(c.cls & mask)) break;
      i += c.len;
    }
    return i;
  }

 private:
  const unsigned char* p_;
  size_t n_;
  const std::array<uint8_t, 0x10000>& bmp_;
};

constexpr size_t kNoMatch = static_cast<size_t>(-1);

bool isPre(Char c) { return !(c.cls & (kNewline | kLetter | kNumber)); }    // [^\r\n\p{L}\p{N}]
bool isOther(Char c) { return !(c.cls & (kSpace | kLetter | kNumber)); }    // [^\s\p{L}\p{N}]

// Head* Tail+ from i. Greedy Head* backs off one character at a time until
// Tail+ can start, so when no Tail follows the head run the match ends
// after the last head character that is also a Tail character.
size_t headStarTailPlus(const Scanner& s, size_t i) {
  size_t p = i;
  size_t lastTailEnd = kNoMatch;
  while (p < s.size()) {
    const Char c = s.at(p);
    if (!(c.cls & kHead)) break;
    p += c.len;
    if (c.cls & kTail) lastTailEnd = p;
  }
  const size_t e = s.run(p, kTail);
  return e > p ? e : lastTailEnd;
}

// Head+ Tail* from i.
size_t headPlusTailStar(const Scanner& s, size_t i) {
  const size_t p = s.run(i, kHead);
  return p > i ? s.run(p, kTail) : kNoMatch;
}

// (?i:'s|'t|'re|'ve|'m|'ll|'d)? after i. Case folding makes U+017F (long s)
// an 's' too.
size_t contraction(const Scanner& s, size_t i) {
  if (i + 1 >= s.size() || s.byte(i) != '\'') return i;
  const auto lower = [&](size_t k) { return static_cast<unsigned char>(s.byte(k) | 0x20); };
  const unsigned char c = lower(i + 1);
  if (c == 's' || c == 't' || c == 'm' || c == 'd') return i + 2;
  if (s.byte(i + 1) == 0xC5 && i + 2 < s.size() && s.byte(i + 2) == 0xBF) return i + 3;
  if (i + 2 >= s.size()) return i;
  const unsigned char d = lower(i + 2);
  if ((c == 'r' && d == 'e') || (c == 'v' && d == 'e') || (c == 'l' && d == 'l')) return i + 3;
  return i;
}

// The two letter branches: an optional leading character, then the core;
// the leading character is given back when the core fails after it.
template <size_t (*Core)(const Scanner&, size_t)>
size_t letters(const Scanner& s, size_t i, Char c0) {
  size_t e = kNoMatch;
  if (isPre(c0) && i + c0.len < s.size()) e = Core(s, i + c0.len);
  if (e == kNoMatch) e = Core(s, i);
  return e == kNoMatch ? kNoMatch : contraction(s, e);
}

// \s*[\r\n]+ | \s+(?!\S) | \s+ from a white-space character at i.
size_t spaces(const Scanner& s, size_t i) {
  size_t p = i;
  size_t lastStart = i;
  size_t afterNewline = kNoMatch;
  while (p < s.size()) {
    const Char c = s.at(p);
    if (!(c.cls & kSpace)) break;
    lastStart = p;
    p += c.len;
    if (c.cls & kNewline) afterNewline = p;
  }
  if (afterNewline != kNoMatch) return afterNewline;  // \s* backs off to the last line break
  if (p == s.size() || lastStart == i) return p;       // (?!\S) holds at the end; else \s+
  return lastStart;                                    // leave one space for the next word
}

}  // namespace

size_t PieceEnd(std::string_view text, size_t start) {
  const Scanner s(text);
  const Char c0 = s.at(start);
  if (size_t e = letters<headStarTailPlus>(s, start, c0); e != kNoMatch) return e;
  if (size_t e = letters<headPlusTailStar>(s, start, c0); e != kNoMatch) return e;
  if (c0.cls & kNumber) {
    size_t p = start;
    for (int k = 0; k < 3 && p < s.size(); ++k) {
      const Char c = s.at(p);
      if (!(c.cls & kNumber)) break;
      p += c.len;
    }
    return p;
  }
  size_t from = kNoMatch;
  if (s.byte(start) == ' ' && start + 1 < s.size() && isOther(s.at(start + 1))) {
    from = start + 1;
  } else if (isOther(c0)) {
    from = start;
  }
  if (from != kNoMatch) {
    size_t p = from;
    while (p < s.size()) {
      const Char c = s.at(p);
      if (!isOther(c)) break;
      p += c.len;
    }
    while (p < s.size() && (s.byte(p) == '\r' || s.byte(p) == '\n' || s.byte(p) == '/')) ++p;
    return p;
  }
  if (c0.cls & kSpace) return spaces(s, start);
  return start + c0.len;  // not reached: every character starts one of the branches above
}

}  // namespace mivra::agent::o200k
