/*
 * Checks the UTF-8 decoder on both sides of each limit: shortest and overlong forms, the surrogate
 * range, the highest code point and input cut short. Each row goes through DecodeRune() and
 * IsIncompleteRune(), which must agree on whether bad input is hopeless or merely unfinished.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace mivra::base {
namespace {

TEST(Utf8Test, DecodesStrictlyAtEveryBoundary) {
  struct Case {
    const char* name;
    std::string bytes;
    char32_t rune;  // kRuneError when invalid
    // An invalid sequence reports size 1 whatever its length, so a caller can step over one byte
    // and try again.
    int size;
    bool incomplete;  // a stream reader should wait for more bytes
  } cases[] = {
      {"ascii", "A", 'A', 1, false},
      {"lowest two-byte", "\xc2\x80", 0x80, 2, false},
      {"highest two-byte", "\xdf\xbf", 0x7FF, 2, false},
      {"overlong two-byte", "\xc1\xbf", kRuneError, 1, false},
      {"lowest three-byte", "\xe0\xa0\x80", 0x800, 3, false},
      {"overlong three-byte", "\xe0\x9f\xbf", kRuneError, 1, false},
      {"last before surrogates", "\xed\x9f\xbf", 0xD7FF, 3, false},
      {"surrogate", "\xed\xa0\x80", kRuneError, 1, false},
      {"highest three-byte", "\xef\xbf\xbf", 0xFFFF, 3, false},
      {"lowest four-byte", "\xf0\x90\x80\x80", 0x10000, 4, false},
      {"overlong four-byte", "\xf0\x8f\xbf\xbf", kRuneError, 1, false},
      {"highest code point", "\xf4\x8f\xbf\xbf", 0x10FFFF, 4, false},
      {"past U+10FFFF", "\xf4\x90\x80\x80", kRuneError, 1, false},
      {"lead byte past F4", "\xf5\x80\x80\x80", kRuneError, 1, false},
      {"stray continuation", "\x80", kRuneError, 1, false},
      {"two of three bytes", "\xe4\xb8", kRuneError, 1, true},
      {"lead byte alone", "\xf0", kRuneError, 1, true},
      {"cut short and already overlong", "\xe0\x80", kRuneError, 1, false},
      {"cut short and already a surrogate", "\xed\xa0", kRuneError, 1, false},
      {"lead byte then ascii", "\xe4" "a", kRuneError, 1, false},
  };
  for (const auto& c : cases) {
    DecodedRune r = DecodeRune(c.bytes, 0);
    EXPECT_EQ(r.rune, c.rune) << c.name;
    EXPECT_EQ(r.size, c.size) << c.name;
    // Validity can be derived from the wanted rune because no row holds a valid encoding of
    // kRuneError itself.
    EXPECT_EQ(r.valid, c.rune != kRuneError) << c.name;
    // e4 b8 can still become a rune with a third byte; e0 80 cannot, whatever follows, so waiting
    // would be pointless.
    EXPECT_EQ(IsIncompleteRune(c.bytes, 0), c.incomplete) << c.name;
  }
}

}  // namespace
}  // namespace mivra::base
