#include "tui/emoji_spacing.h"

#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "term/width.h"

namespace mivra::tui {
namespace {

constexpr size_t kReserveSlack = 32;

bool isSkinTone(char32_t r) { return r >= 0x1F3FB && r <= 0x1F3FF; }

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

char32_t firstRune(std::string_view cluster) { return base::DecodeRune(cluster, 0).rune; }

bool holdsSelector(std::string_view cluster) {
  return cluster.find("\uFE0E") != std::string_view::npos || cluster.find("\uFE0F") != std::string_view::npos;
}

// The text's pieces as the width functions see them: grapheme clusters, line
// feeds and escape sequences, each with its bytes. With kAsText an Esc is a
// piece of its own and what follows it is text.
std::vector<term::TextToken> piecesOf(std::string_view text, Escapes escapes) {
  std::vector<term::TextToken> out;
  size_t from = 0;
  while (from <= text.size()) {
    size_t esc = escapes == Escapes::kAsText ? text.find('\x1b', from) : std::string_view::npos;
    const std::string_view run = text.substr(from, esc == std::string_view::npos ? std::string_view::npos : esc - from);
    term::TextScanner scan(run);
    term::TextToken tok;
    size_t at = 0;
    while (scan.Next(tok)) {
      tok.text = run.substr(at, scan.Pos() - at);  // a broken escape keeps its bytes here
      at = scan.Pos();
      out.push_back(tok);
    }
    if (esc == std::string_view::npos) break;
    out.push_back({term::TextToken::Kind::kCluster, text.substr(esc, 1), 0});
    from = esc + 1;
  }
  return out;
}

// Whether a space must follow the pictograph cluster at pieces[i]: when
// visible text follows it directly. An escape sequence is looked through, so
// that a reset after the last pictograph of a wrapped line adds no cell to it.
bool needsSpaceAfter(const std::vector<term::TextToken>& pieces, size_t i) {
  for (size_t j = i + 1; j < pieces.size(); ++j) {
    const term::TextToken& next = pieces[j];
    if (next.kind == term::TextToken::Kind::kEscape) continue;
    if (next.kind == term::TextToken::Kind::kNewline) return false;
    return !isWhitespaceLike(firstRune(next.text));
  }
  return false;
}

// Walks the text cluster by cluster, as it is measured, cut and wrapped: a
// pictograph's skin tone, selector or joined parts stay with it, and its
// selector and space come after the whole cluster.
// Whether text may hold a rune isEmojiLike takes: U+2300-23FF, U+2600-27BF
// and U+2B00-2BFF begin E2 8C-8F, E2 98-9E and E2 AC-AF; U+1F000-1FFFF
// begins F0 9F. A byte scan, far cheaper than walking the clusters.
bool mayHoldEmoji(std::string_view text) {
  for (size_t i = text.find_first_of("\xE2\xF0"); i != std::string_view::npos && i + 1 < text.size();
       i = text.find_first_of("\xE2\xF0", i + 1)) {
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (text[i] == '\xF0' ? next == 0x9F
                           : (next >= 0x8C && next <= 0x8F) || (next >= 0x98 && next <= 0x9E) ||
                                 (next >= 0xAC && next <= 0xAF)) {
      return true;
    }
  }
  return false;
}

std::string spaceEmoji(std::string_view text, Escapes escapes) {
  if (text.empty()) return std::string(text);
  std::string valid = base::ToValidUTF8(text);
  if (!mayHoldEmoji(valid)) return valid;
  const std::vector<term::TextToken> pieces = piecesOf(valid, escapes);
  std::string out;
  out.reserve(valid.size() + kReserveSlack);
  for (size_t i = 0; i < pieces.size(); ++i) {
    const term::TextToken& p = pieces[i];
    out.append(p.text);
    if (p.kind != term::TextToken::Kind::kCluster || !isEmojiLike(firstRune(p.text))) continue;
    if (!holdsSelector(p.text)) base::AppendRune(out, kVS16);
    if (needsSpaceAfter(pieces, i)) out.push_back(' ');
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
