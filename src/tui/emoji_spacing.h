#pragma once
// Spacing for wide pictographs. Terminals disagree on how wide an emoji is;
// giving every standalone pictograph the emoji-presentation selector (VS16)
// and a following space makes the width functions count two cells and keeps a
// glyph drawn wider than expected from covering the next character. The
// selectors serve only while text is measured and wrapped: stripVS16 removes
// them again before display, the spaces stay. Pure functions.

#include <span>
#include <string>
#include <string_view>

namespace mivra::tui {

inline constexpr char32_t kVS15 = 0xFE0E;
inline constexpr char32_t kVS16 = 0xFE0F;
inline constexpr char32_t kZWJ = 0x200D;

// U+1F000..U+1FFFF, U+2300..U+23FF, U+2600..U+27BF and U+2B00..U+2BFF, except
// the check marks, crosses and ornamental brackets that stay narrow.
bool isEmojiLike(char32_t r);

// Tab, LF, CR, space, U+00A0 and U+3000.
bool isWhitespaceLike(char32_t r);

// Whether the first code point before runes[i], skipping selectors and skin
// tones, is emoji-like; false when none is left.
bool emojiBeforeIdx(std::span<const char32_t> runes, size_t i);

// VS16 after every standalone pictograph, and a space when text follows it
// directly. Invalid bytes become U+FFFD.
std::string ensureEmojiSpacing(std::string_view text);

// ensureEmojiSpacing for styled text: escape sequences are copied unchanged.
std::string ensureEmojiSpacingANSI(std::string_view text);

// The text without the joiners between pictographs, so a joined sequence is
// shown as its parts.
std::string stripEmojiZWJ(std::string text);

// The text without VS16. Both strip functions hand the text back without
// copying when it lacks what they remove.
std::string stripVS16(std::string text);

}  // namespace mivra::tui
