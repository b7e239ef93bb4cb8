#include "tui/emoji_spacing.h"

#include <cstdint>
#include <cstring>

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

// Whether spacing can change text: it holds an invalid byte (replaced) or a
// pictograph. Every pictograph is a three- or four-byte sequence, so runs of
// ASCII and of other scripts are passed over at the cost of reading them.
bool maySpace(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    // Eight bytes a look over ASCII.
    uint64_t eight = 0;
    while (i + 8 <= text.size() && (std::memcpy(&eight, text.data() + i, 8), (eight & 0x8080808080808080ULL) == 0)) i += 8;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const base::DecodedRune d = base::DecodeRune(text, i);
    if (!d.valid || isEmojiLike(d.rune)) return true;
    i += static_cast<size_t>(d.size);
  }
  return false;
}

// Walks the text cluster by cluster, as it is measured, cut and wrapped: a
// pictograph's skin tone, selector or joined parts stay with it, and its
// selector and space come after the whole cluster. The space goes in when
// visible text follows the pictograph directly; escape sequences are looked
// through, so that a reset after the last pictograph of a wrapped line adds
// no cell to it. With kAsText an Esc is a piece of its own and what follows
// it is text.
class emojiSpacer {
 public:
  explicit emojiSpacer(size_t size) { out_.reserve(size + kReserveSlack); }

  void Run(std::string_view run) {
    term::TextScanner scan(run);
    term::TextToken tok;
    size_t at = 0;
    while (scan.Next(tok)) {
      tok.text = run.substr(at, scan.Pos() - at);  // a broken escape keeps its bytes here
      at = scan.Pos();
      Piece(tok);
    }
  }

  void Piece(const term::TextToken& p) {
    if (p.kind == term::TextToken::Kind::kEscape) {
      out_.append(p.text);
      return;
    }
    if (spaceAt_ != std::string::npos) {
      if (p.kind != term::TextToken::Kind::kNewline && !isWhitespaceLike(firstRune(p.text))) {
        out_.insert(spaceAt_, 1, ' ');
      }
      spaceAt_ = std::string::npos;
    }
    out_.append(p.text);
    if (p.kind != term::TextToken::Kind::kCluster || !isEmojiLike(firstRune(p.text))) return;
    if (!holdsSelector(p.text)) base::AppendRune(out_, kVS16);
    spaceAt_ = out_.size();
  }

  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
  size_t spaceAt_ = std::string::npos;  // where a pictograph's space would go
};

std::string spaceEmoji(std::string_view text, Escapes escapes) {
  if (!maySpace(text)) return std::string(text);
  const std::string valid = base::ToValidUTF8(text);
  const std::string_view v = valid;
  emojiSpacer spacer(v.size());
  size_t from = 0;
  while (from <= v.size()) {
    size_t esc = escapes == Escapes::kAsText ? v.find('\x1b', from) : std::string_view::npos;
    spacer.Run(v.substr(from, esc == std::string_view::npos ? std::string_view::npos : esc - from));
    if (esc == std::string_view::npos) break;
    spacer.Piece({term::TextToken::Kind::kCluster, v.substr(esc, 1), 0});
    from = esc + 1;
  }
  return spacer.Take();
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
