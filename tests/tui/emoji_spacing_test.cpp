// Emoji spacing: which code points get a selector and a space, escape
// sequences left whole, joiners between pictographs removed, and the widths
// the spaced text then measures.

#include "tui/emoji_spacing.h"

#include <gtest/gtest.h>

#include "term/width.h"

namespace mivra::tui {
namespace {

// The variation selector that asks for emoji presentation, and the zero-width joiner. Both are
// invisible, so they are written as escapes.
constexpr const char* kVS16 = "\uFE0F";
constexpr const char* kZWJ = "\u200D";

// One row of the table; the name is printed when its check fails.
struct SpacingCase {
  const char* name;
  std::string in;
  std::string want;
};

// A pictograph gets a selector unless one already follows, and the text selector counts as one. It
// then gets a space unless a blank, a line feed or the end of the text comes next. Tones and flags
// are taken as one unit, so the selector goes after the whole.
TEST(EnsureEmojiSpacingTest, Cases) {
  const std::string rocket = "\U0001F680";
  const std::string heart = "\u2764";
  // Some rows need care. Three regional indicators split into a flag pair and a single one, each
  // with its own selector. U+2300 and U+27BF are spaced while their neighbours U+22FF and U+27C0
  // are not, and a few narrow marks between them, such as U+2713, are left as they are.
  const SpacingCase cases[] = {
      {"pictograph before a letter", rocket + "a", rocket + kVS16 + " a"},
      {"pictograph before a space", rocket + " a", rocket + kVS16 + " a"},
      {"pictograph at the end", "go" + rocket, "go" + rocket + kVS16},
      {"pictograph before a line feed", rocket + "\n", rocket + kVS16 + "\n"},
      {"pictograph before an ideographic space", rocket + "\u3000x", rocket + kVS16 + "\u3000x"},
      {"two pictographs", rocket + rocket, rocket + kVS16 + " " + rocket + kVS16},
      {"selector kept, space before a letter", heart + kVS16 + "a", heart + kVS16 + " a"},
      {"selector kept, nothing before a space", heart + kVS16 + " a", heart + kVS16 + " a"},
      {"text selector kept", heart + "\uFE0Ea", heart + "\uFE0E a"},
      {"joiner left in place", rocket + kZWJ + rocket, rocket + kZWJ + rocket + kVS16},
      {"skin tone stays with its pictograph", "\U0001F44D\U0001F3FDa", "\U0001F44D\U0001F3FD\uFE0F a"},
      {"skin tone at the end", "\U0001F44D\U0001F3FD", "\U0001F44D\U0001F3FD\uFE0F"},
      {"flag kept whole", "\U0001F1EF\U0001F1F5a", "\U0001F1EF\U0001F1F5\uFE0F a"},
      {"three regional indicators", "\U0001F1EF\U0001F1F5\U0001F1FA", "\U0001F1EF\U0001F1F5\uFE0F \U0001F1FA\uFE0F"},
      {"CJK after a pictograph", rocket + "中", rocket + kVS16 + " 中"},
      {"narrow marks untouched", "\u2713\u2715\u2717\u2718\u2768\u2775x", "\u2713\u2715\u2717\u2718\u2768\u2775x"},
      {"range edges are pictographs", "\u2300x\u27BFx\u2B00x", "\u2300\uFE0F x\u27BF\uFE0F x\u2B00\uFE0F x"},
      {"just outside the ranges", "\u22FFx\u27C0x", "\u22FFx\u27C0x"},
      {"invalid byte becomes U+FFFD", "a\xFF", "a\uFFFD"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ensureEmojiSpacing(c.in), c.want) << c.name;
}

TEST(EnsureEmojiSpacingTest, StrippingSelectorsLeavesOneSpace) {
  // The space must remain once the selector is removed, and a space already in the input must not
  // be doubled.
  EXPECT_EQ(stripVS16(ensureEmojiSpacing("\U0001F600b")), "\U0001F600 b");
  EXPECT_EQ(stripVS16(ensureEmojiSpacing("\U0001F600 b")), "\U0001F600 b");
}

TEST(EnsureEmojiSpacingANSITest, EscapeSequencesAreCopiedWhole) {
  const std::string rocket = "\U0001F680";
  struct Case {
    const char* name;
    // Some literals below are split, as in "\x1b" "7", because a hex escape would otherwise take
    // the 7 as another of its digits.
    std::string in, want;
  } cases[] = {
      // A sequence adds no cell: only text after it asks for the space, which
      // then goes before the sequence.
      {"colour before, reset after", "\x1b[38;5;2m" + rocket + "\x1b[0m", "\x1b[38;5;2m" + rocket + kVS16 + "\x1b[0m"},
      {"reset, then a letter", rocket + "\x1b[0mx", rocket + kVS16 + " \x1b[0mx"},
      {"reset, then a line feed", rocket + "\x1b[0m\nx", rocket + kVS16 + "\x1b[0m\nx"},
      // A pictograph inside an OSC title must not gain a selector or a space.
      {"OSC ended by BEL", "\x1b]0;" + rocket + "\x07x", "\x1b]0;" + rocket + "\x07x"},
      {"OSC ended by ESC backslash", "\x1b]8;;" + rocket + "\x1b\\x", "\x1b]8;;" + rocket + "\x1b\\x"},
      {"unterminated CSI runs to the end", "\x1b[12" + rocket, "\x1b[12" + rocket},
      {"two-byte escape", "\x1b" "7" + rocket, "\x1b" "7" + rocket + kVS16},
      {"lone ESC at the end", "a\x1b", "a\x1b"},
  };
  for (const auto& c : cases) EXPECT_EQ(ensureEmojiSpacingANSI(c.in), c.want) << c.name;
  // The plain variant treats the same bytes as text and spaces the pictograph.
  EXPECT_EQ(ensureEmojiSpacing("\x1b]0;" + rocket + "\x07"), "\x1b]0;" + rocket + kVS16 + " \x07");
}

// A joiner is removed when a pictograph stands on both sides; a selector or tone before it does
// not hide the pictograph. With a letter or nothing on either side it stays.
TEST(StripEmojiZWJTest, JoinedSequenceShownAsParts) {
  const std::string man = "\U0001F468", laptop = "\U0001F4BB", tone = "\U0001F3FD";
  struct Case {
    const char* name;
    // The first input goes through ensureEmojiSpacing, which leaves the joiner in place and adds a
    // selector after the laptop alone.
    std::string in, want;
  } cases[] = {
      {"pictograph joined to pictograph", ensureEmojiSpacing(man + kZWJ + laptop + "x"),
       man + laptop + kVS16 + " x"},
      {"skin tone and selector before the joiner", man + tone + kVS16 + kZWJ + laptop, man + tone + kVS16 + laptop},
      {"joiner after a letter stays", "a" + std::string(kZWJ) + laptop, "a" + std::string(kZWJ) + laptop},
      {"joiner before a letter stays", laptop + kZWJ + "a", laptop + kZWJ + "a"},
      {"trailing joiner stays", laptop + kZWJ, laptop + kZWJ},
  };
  for (const auto& c : cases) EXPECT_EQ(stripEmojiZWJ(c.in), c.want) << c.name;
}

TEST(EmojiBeforeIdxTest, WalksBackOverSelectorsAndTones) {
  // By index: 0 is the letter, 1 the pictograph, 2 the tone, 3 the selector and 4 the joiner. From
  // 4 the walk skips 3 and 2 and finds the pictograph at 1. From 1 it meets the letter, and from 0
  // there is nothing before it.
  const std::u32string rs = U"a\U0001F44D\U0001F3FB\uFE0F\u200D";
  EXPECT_TRUE(emojiBeforeIdx(rs, 4));
  EXPECT_FALSE(emojiBeforeIdx(rs, 1));
  EXPECT_FALSE(emojiBeforeIdx(rs, 0));
  // The index may equal the length. Here the walk passes both entries and reaches the start
  // without finding a pictograph.
  const std::u32string onlySelectors = U"\uFE0F\U0001F3FB";
  EXPECT_FALSE(emojiBeforeIdx(onlySelectors, 2));
}

// The transcript pipeline for a line of text: the widths it measures while
// wrapping, with the selectors still in.
TEST(EmojiSpacingWidthTest, SpacedTextMeasuresAsDrawn) {
  // Cells are counted after spacing. A toned pictograph before a letter takes 2 + 1 + 1 = 4, while
  // a flag or a joined family is one unit of 2. A combining mark adds nothing, so that row is 1 +
  // 1.
  struct Case {
    const char* name;
    std::string in;
    int cells;
  } cases[] = {
      {"pictograph then letter", "\U0001F680a", 4},  // 2 + space + 1
      {"heart with selector", "\u2764\uFE0Fa", 4},
      {"flag", "\U0001F1EF\U0001F1F5", 2},
      {"CJK", "中文", 4},
      {"combining mark", "e\u0301x", 2},
      {"family joined", "\U0001F468\u200D\U0001F469\u200D\U0001F467", 2},
      {"skin tone then letter", "\U0001F44D\U0001F3FDa", 4},
  };
  for (const auto& c : cases) {
    // The text is spaced first, so the inserted selector and space count towards the width.
    EXPECT_EQ(term::StringWidth(ensureEmojiSpacing(c.in)), c.cells) << c.name;
  }
}

// Removes U+FE0F and leaves the text selector U+FE0E in place.
TEST(StripVS16Test, RemovesEverySelector) {
  EXPECT_EQ(stripVS16("\u2764\uFE0F \u2764\uFE0F"), "\u2764 \u2764");
  EXPECT_EQ(stripVS16("\u2764\uFE0E"), "\u2764\uFE0E");
  EXPECT_EQ(stripVS16(""), "");
}

}  // namespace
}  // namespace mivra::tui
