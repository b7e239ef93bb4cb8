#include "tui/emoji_spacing.h"

#include "base/utf8.h"

namespace mivra::tui {
namespace {

constexpr size_t kReserveSlack = 32;

bool isSkinTone(char32_t r) { return r >= 0x1F3FB && r <= 0x1F3FF; }

bool isRegionalIndicator(char32_t r) { return r >= 0x1F1E6 && r <= 0x1F1FF; }

std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    base::DecodedRune d = base::DecodeRune(s, i);
    out.push_back(d.rune);
    i += static_cast<size_t>(d.size);
  }
  return out;
}

// Escape sequences pass through untouched when escapes is kPass.
enum class Escapes { kAsText, kPass };

// Copies the escape sequence starting at rs[i] (an ESC with a successor) and
// returns the index after it.
size_t copyEscape(const std::u32string& rs, size_t i, std::string& out) {
  base::AppendRune(out, rs[i]);
  base::AppendRune(out, rs[i + 1]);
  const char32_t kind = rs[i + 1];
  i += 2;
  if (kind == U'[') {
    while (i < rs.size()) {
      char32_t r = rs[i++];
      base::AppendRune(out, r);
      if (r >= 0x40 && r <= 0x7E) break;
    }
  } else if (kind == U']') {
    while (i < rs.size()) {
      char32_t r = rs[i++];
      base::AppendRune(out, r);
      if (r == 0x07) break;
      if (r == 0x1B && i < rs.size() && rs[i] == U'\\') {
        base::AppendRune(out, rs[i++]);
        break;
      }
    }
  }
  return i;
}

// Appends what follows the emoji at rs[i] and returns the index of the next
// code point to copy.
size_t spaceAfterEmoji(const std::u32string& rs, size_t i, std::string& out) {
  const size_t next = i + 1;
  if (next >= rs.size()) {
    base::AppendRune(out, kVS16);
    return next;
  }
  const char32_t n = rs[next];
  if (n == kZWJ) return next;
  if (n == kVS15 || n == kVS16) {
    base::AppendRune(out, n);
    const size_t after = next + 1;
    if (after < rs.size() && !isWhitespaceLike(rs[after]) && rs[after] != kZWJ) out.push_back(' ');
    return after;
  }
  base::AppendRune(out, kVS16);
  if (!isWhitespaceLike(n)) out.push_back(' ');
  return next;
}

std::string spaceEmoji(std::string_view text, Escapes escapes) {
  if (text.empty()) return std::string(text);
  const std::u32string rs = decode(text);
  std::string out;
  out.reserve(text.size() + kReserveSlack);
  for (size_t i = 0; i < rs.size();) {
    const char32_t r = rs[i];
    if (escapes == Escapes::kPass && r == 0x1B && i + 1 < rs.size()) {
      i = copyEscape(rs, i, out);
      continue;
    }
    base::AppendRune(out, r);
    // A pair of regional indicators is one flag: spacing its halves apart
    // would show two letters instead.
    if (isRegionalIndicator(r) && i + 1 < rs.size() && isRegionalIndicator(rs[i + 1])) {
      base::AppendRune(out, rs[++i]);
    }
    i = isEmojiLike(r) ? spaceAfterEmoji(rs, i, out) : i + 1;
  }
  return out;
}

}  // namespace

bool isEmojiLike(char32_t r) {
  if (r == 0x2713 || r == 0x2715 || r == 0x2717 || r == 0x2718) return false;
  if (r >= 0x2768 && r <= 0x2775) return false;
  return (r >= 0x1F000 && r <= 0x1FFFF) || (r >= 0x2300 && r <= 0x23FF) || (r >= 0x2600 && r <= 0x27BF) ||
         (r >= 0x2B00 && r <= 0x2BFF);
}

bool isWhitespaceLike(char32_t r) {
  return r == '\t' || r == '\n' || r == '\r' || r == ' ' || r == 0xA0 || r == 0x3000;
}

bool emojiBeforeIdx(std::span<const char32_t> runes, size_t i) {
  while (i > 0) {
    const char32_t r = runes[i - 1];
    if (r != kVS15 && r != kVS16 && !isSkinTone(r)) return isEmojiLike(r);
    --i;
  }
  return false;
}

std::string ensureEmojiSpacing(std::string_view text) { return spaceEmoji(text, Escapes::kAsText); }

std::string ensureEmojiSpacingANSI(std::string_view text) { return spaceEmoji(text, Escapes::kPass); }

std::string stripEmojiZWJ(std::string text) {
  if (text.find("\u200D") == std::string::npos) return text;
  const std::u32string rs = decode(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < rs.size(); ++i) {
    const bool joinsEmoji = rs[i] == kZWJ && emojiBeforeIdx(rs, i) && i + 1 < rs.size() && isEmojiLike(rs[i + 1]);
    if (!joinsEmoji) base::AppendRune(out, rs[i]);
  }
  return out;
}

std::string stripVS16(std::string text) {
  static constexpr std::string_view kVS16Bytes = "\uFE0F";
  if (text.find(kVS16Bytes) == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, kVS16Bytes.size(), kVS16Bytes) == 0) {
      i += kVS16Bytes.size();
      continue;
    }
    out.push_back(text[i++]);
  }
  return out;
}

}  // namespace mivra::tui
