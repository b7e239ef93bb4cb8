/*
 * Checks, repairs, counts, trims, splits, quotes and rewrites UTF-8 strings. Functions that need
 * code points walk the bytes with DecodeRune and step by the size it reports, so an invalid byte
 * shows up as a result with valid false and the walk goes on behind it. Searches for a non-empty
 * separator or pattern and the ASCII comparison work on plain bytes instead. Views that are
 * returned can point into the argument's bytes, which must outlive them; the other results are new
 * strings.
 */
#include "base/text.h"

#include <utf8proc.h>

#include "base/utf8.h"

namespace mivra::base {

// --- UTF-8 -----------------------------------------------------------------

std::string_view ValidPrefix(std::string_view s, size_t max_bytes) {
  const size_t limit = std::min(max_bytes, s.size());
  size_t i = 0;
  while (i < limit) {
    const DecodedRune r = DecodeRune(s, i);
    // A code point that would cross the limit ends the prefix: for "aé" with max_bytes 2, é would
    // reach byte 3, so "a" is returned.
    if (!r.valid || i + static_cast<size_t>(r.size) > limit) break;
    i += static_cast<size_t>(r.size);
  }
  return s.substr(0, i);
}

// The scan reaches the end exactly when nothing invalid stopped it; an empty text is valid.
bool ValidUTF8(std::string_view s) { return ValidPrefix(s, s.size()).size() == s.size(); }

std::string ToValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {  // a run of ASCII is copied at once
      size_t j = i + 1;
      while (j < s.size() && static_cast<unsigned char>(s[j]) < 0x80) ++j;
      out.append(s.substr(i, j - i));
      i = j;
      continue;
    }
    const DecodedRune r = DecodeRune(s, i);
    if (r.valid) {
      out.append(s.substr(i, static_cast<size_t>(r.size)));
    } else {
      // One bad byte grows to the three bytes of U+FFFD, so the result can outgrow the reserved
      // size.
      AppendRune(out, kRuneError);
    }
    i += static_cast<size_t>(r.size);
  }
  return out;
}

size_t RuneCount(std::string_view s) {
  // ASCII is most of what is counted, a streamed piece of an answer often
  // all of it: a byte, a rune, up to the first byte that is not.
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  // The i bytes passed so far are i code points; the loop below adds the rest, still sparing ASCII
  // bytes the decoder.
  size_t n = i;
  for (; i < s.size(); ++n) {
    i += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : static_cast<size_t>(DecodeRune(s, i).size);
  }
  return n;
}

std::string_view RunePrefix(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) i += static_cast<size_t>(DecodeRune(s, i).size);
  return s.substr(0, i);
}

// --- Unicode white space and case --------------------------------------------

bool IsSpaceRune(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

namespace {

// Calls f(start, size, decoded) for each code point of s.
template <typename F>
void forEachRune(std::string_view s, F&& f) {
  size_t i = 0;
  while (i < s.size()) {
    const DecodedRune r = DecodeRune(s, i);
    f(i, static_cast<size_t>(r.size), r);
    i += static_cast<size_t>(r.size);
  }
}

bool isSpace(const DecodedRune& r) { return r.valid && IsSpaceRune(r.rune); }

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    const DecodedRune r = DecodeRune(s, begin);
    if (!isSpace(r)) break;
    begin += static_cast<size_t>(r.size);
  }
  // Empty or nothing but spaces. Past this point a non-space stands at begin, so the search from
  // the back has something to find.
  if (begin == s.size()) return {};
  // The end is found from the back, so that a long text costs only its
  // trailing spaces: decoding meets every ASCII byte at a code point's start
  // (no sequence holds one), so each stretch from such a byte to the next is
  // decoded alone, the last first, until one holds more than spaces.
  for (size_t to = s.size(); to > begin;) {
    size_t from = to - 1;
    while (from > begin && static_cast<unsigned char>(s[from]) >= 0x80) --from;
    // One past the last non-space of this stretch. 0 can stand for none, because a real end is at
    // least 1. For "a" followed by U+3000 the stretch is bytes 0 to 4 and end becomes 1.
    size_t end = 0;
    for (size_t i = from; i < to;) {
      const DecodedRune r = DecodeRune(s, i);
      if (!isSpace(r)) end = i + static_cast<size_t>(r.size);
      i += static_cast<size_t>(r.size);
    }
    if (end > 0) return s.substr(begin, end - begin);
    to = from;
  }
  return {};
}

std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> out;
  // npos while between words, otherwise the offset of the current word's first byte. A run of
  // several spaces therefore adds no empty word.
  size_t start = std::string_view::npos;
  forEachRune(s, [&](size_t at, size_t, const DecodedRune& r) {
    if (isSpace(r)) {
      if (start != std::string_view::npos) out.emplace_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  });
  // A word that reaches the end of s has no space behind it to close it.
  if (start != std::string_view::npos) out.emplace_back(s.substr(start));
  return out;
}

std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  forEachRune(s, [&](size_t, size_t, const DecodedRune& r) {
    if (r.rune < 0x80) {
      const char c = static_cast<char>(r.rune);
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      return;
    }
    AppendRune(out, r.valid ? static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r.rune)))
                            : kRuneError);
  });
  return out;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  // Folding ASCII letters never changes the length, so different sizes cannot match, and the loop
  // can index both by i.
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// --- Quoting -----------------------------------------------------------------

namespace {

// Letters, marks, numbers, punctuation and symbols; of the spaces only U+0020.
bool isPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  // Unassigned and private-use code points count as not printable, so what gets escaped depends on
  // the Unicode tables of utf8proc. U+00A0 is a space separator and is escaped too.
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
      return false;
    default:
      return true;
  }
}

// Writes the lowest digits nibbles of v, highest first and zero-padded: v = 0x1B with 2 digits
// shifts by 4, then by 0, and gives 1b.
void appendHexEscape(std::string& out, char kind, uint32_t v, int digits) {
  out.push_back('\\');
  out.push_back(kind);
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHexDigits[(v >> shift) & 0xF]);
}

void appendQuotedRune(std::string& out, std::string_view bytes, const DecodedRune& r) {
  const char32_t c = r.rune;
  // The raw byte is shown, not the decoded value, so the quoted text still tells which byte was
  // there.
  if (!r.valid) return appendHexEscape(out, 'x', static_cast<unsigned char>(bytes[0]), 2);
  // Must come before the isPrint test: both characters are printable and would otherwise be copied
  // bare, ending the quotes early or starting a false escape.
  if (c == '"' || c == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(c));
    return;
  }
  if (isPrint(c)) {
    out.append(bytes);
    return;
  }
  switch (c) {
    case '\a': out.append("\\a"); return;
    case '\b': out.append("\\b"); return;
    case '\f': out.append("\\f"); return;
    case '\n': out.append("\\n"); return;
    case '\r': out.append("\\r"); return;
    case '\t': out.append("\\t"); return;
    case '\v': out.append("\\v"); return;
    default: break;
  }
  if (c < 0x20 || c == 0x7F) return appendHexEscape(out, 'x', c, 2);
  if (c < 0x10000) return appendHexEscape(out, 'u', c, 4);
  appendHexEscape(out, 'U', c, 8);
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  forEachRune(s, [&](size_t at, size_t size, const DecodedRune& r) { appendQuotedRune(out, s.substr(at, size), r); });
  out.push_back('"');
  return out;
}

// --- Splitting and joining -----------------------------------------------------

std::vector<std::string> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  // Handled apart because find matches an empty sep at start itself, so start would never move and
  // the loop below would not end.
  if (sep.empty()) {
    forEachRune(s, [&](size_t at, size_t size, const DecodedRune&) { out.emplace_back(s.substr(at, size)); });
    return out;
  }
  size_t start = 0;
  for (size_t hit = s.find(sep); hit != std::string_view::npos; hit = s.find(sep, start)) {
    out.emplace_back(s.substr(start, hit - start));
    start = hit + sep.size();
  }
  // The tail is added even when empty: "a,b," split at "," gives "a", "b" and "".
  out.emplace_back(s.substr(start));
  return out;
}

std::string Join(std::span<const std::string> parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  // Also guards the reserve below, where a negative n would convert to a huge size.
  if (n <= 0) return out;
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out.append(s);
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view old, std::string_view repl) {
  std::string out;
  // "ab" with repl "-" gives "-a-b-"; an empty s gives repl once.
  if (old.empty()) {
    out.append(repl);
    forEachRune(s, [&](size_t at, size_t size, const DecodedRune&) {
      out.append(s.substr(at, size));
      out.append(repl);
    });
    return out;
  }
  size_t start = 0;
  for (size_t hit = s.find(old); hit != std::string_view::npos; hit = s.find(old, start)) {
    out.append(s.substr(start, hit - start));
    out.append(repl);
    // The search goes on behind the match in s, so inserted text is never searched: "aaa" with
    // "aa" replaced by "b" gives "ba".
    start = hit + old.size();
  }
  out.append(s.substr(start));
  return out;
}

}  // namespace mivra::base
