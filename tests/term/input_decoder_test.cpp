/*
 * Feeds raw terminal bytes to an InputDecoder and compares the messages that come out, turned into
 * short texts, with the expected ones. The decoder keeps state between calls: an unfinished
 * sequence, character or paste is held until a later Feed completes it or Flush gives up on it.
 * Several tests therefore cut their input at awkward places and go on with the same decoder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/input_decoder.h"

namespace mivra::term {
namespace {

// A compact text for each event, so that cases read as a table.
std::string describe(const Msg& m) {
  if (auto* k = std::any_cast<KeyMsg>(&m)) return "key:" + k->name;
  if (auto* p = std::any_cast<PasteMsg>(&m)) return "paste:" + p->text;
  if (auto* b = std::any_cast<BackgroundColorMsg>(&m)) {
    return "bg:" + std::to_string(b->r) + "," + std::to_string(b->g) + "," + std::to_string(b->b) +
           (b->IsDark() ? ":dark" : ":light");
  }
  if (auto* mm = std::any_cast<MouseMsg>(&m)) {
    // Indexed by the enums' numeric values, so both tables must keep the enums' order and grow
    // with them; a value past the end would read outside the array.
    static const char* buttons[] = {"none", "left", "middle", "right", "wheelup", "wheeldown", "wheelleft", "wheelright"};
    static const char* actions[] = {"press", "release", "motion"};
    return std::string("mouse:") + buttons[static_cast<int>(mm->button)] + ":" +
           actions[static_cast<int>(mm->action)] + "@" + std::to_string(mm->x) + "," + std::to_string(mm->y) +
           (mm->ctrl ? "+ctrl" : "");
  }
  return "?";
}

// Never flushes, so bytes still held show up as missing events, and the caller's decoder carries
// them into the next call.
std::vector<std::string> decode(InputDecoder& d, std::string_view bytes) {
  std::vector<std::string> out;
  for (const auto& m : d.Feed(bytes)) out.push_back(describe(m));
  return out;
}

using V = std::vector<std::string>;

// Control bytes are named by the letter's place in the alphabet: 0x15 is 21, so ctrl+u. A modifier
// parameter is one more than its bits: 5 means 4, ctrl, and 2 means 1, shift. The literal for
// alt+b is split because b would otherwise be read as another hex digit.
TEST(TermInputDecoder, DecodesKeysByName) {
  struct Case {
    std::string bytes;
    V want;
  } cases[] = {
      {"\r", {"key:enter"}},
      {"\n", {"key:ctrl+j"}},
      {"\x03\x02\x16\x15\x04", {"key:ctrl+c", "key:ctrl+b", "key:ctrl+v", "key:ctrl+u", "key:ctrl+d"}},
      {"\t\x1b[Z", {"key:tab", "key:shift+tab"}},
      {" ", {"key:space"}},
      {"\x7f", {"key:backspace"}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {"key:up", "key:down", "key:right", "key:left"}},
      {"\x1bOA\x1bOD", {"key:up", "key:left"}},
      {"\x1b[5~\x1b[6~", {"key:pgup", "key:pgdown"}},
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~", {"key:home", "key:end", "key:home", "key:end"}},
      {"\x1bOQ\x1b[12~", {"key:f2", "key:f2"}},
      {"\x1b[1;5A\x1b[1;2C", {"key:ctrl+up", "key:shift+right"}},
      {"a中😀", {"key:a", "key:中", "key:😀"}},
      {"\x1b" "b", {"key:alt+b"}},
      {"\x1b\x1b", {"key:esc"}},  // the second Esc waits for what follows
      {"\x1b[I\x1b[O\x1b[12;40R", {}},  // focus and cursor reports are not keys
  };
  for (const auto& c : cases) {
    // A new decoder for each case, as the double Esc leaves one held that would join the next
    // case's bytes.
    InputDecoder d;
    EXPECT_EQ(decode(d, c.bytes), c.want) << ::testing::PrintToString(c.bytes);
  }
}

TEST(TermInputDecoder, LoneEscWaitsForTheQuietTime) {
  InputDecoder d;
  EXPECT_EQ(decode(d, "\x1b"), V{});
  EXPECT_TRUE(d.Pending());
  // The rest of a sequence arriving in time makes it a sequence.
  EXPECT_EQ(decode(d, "[A"), V{"key:up"});
  EXPECT_EQ(decode(d, "\x1b"), V{});
  // Stands for the quiet time running out, so the test needs no clock.
  auto flushed = d.Flush();
  ASSERT_EQ(flushed.size(), 1u);
  EXPECT_EQ(describe(flushed[0]), "key:esc");
  EXPECT_FALSE(d.Pending());
}

TEST(TermInputDecoder, SequencesSplitAcrossReads) {
  InputDecoder d;
  // Mouse positions are sent counting from 1, so 5;3 becomes 4,2. The colour answer ends with Esc
  // and a backslash, and that Esc must not come out as a key.
  std::string all = "x\x1b[<0;5;3M\x1b[200~hi\nthere\x1b[201~\xe4\xb8\xad\x1b]11;rgb:ffff/ffff/ffff\x1b\\";
  V got;
  for (char c : all) {
    for (auto& s : decode(d, std::string(1, c))) got.push_back(s);
  }
  EXPECT_EQ(got, (V{"key:x", "mouse:left:press@4,2", "paste:hi\nthere", "key:中", "bg:255,255,255:light"}));
}

TEST(TermInputDecoder, PasteKeepsControlsAndMayBeEmpty) {
  InputDecoder d;
  EXPECT_EQ(decode(d, "\x1b[200~\x1b[201~"), V{"paste:"});
  EXPECT_EQ(decode(d, "\x1b[200~a\x1b[Ab"), V{});
  EXPECT_FALSE(d.Pending());  // a paste is never cut short by the Esc timeout
  EXPECT_TRUE(d.InPaste());
  // The end marker split across reads, a byte at a time.
  for (char c : std::string_view("\x1b[201")) EXPECT_EQ(decode(d, std::string(1, c)), V{});
  EXPECT_EQ(decode(d, "~x"), (V{"paste:a\x1b[Ab", "key:x"}));
}

TEST(TermInputDecoder, PasteWithoutEndIsGivenUpOnFlush) {
  InputDecoder d;
  EXPECT_EQ(decode(d, "\x1b[200~line one\rline"), V{});
  // Pending() is false during a paste, so a caller has to ask InPaste() to learn that there is
  // something to give up on.
  V flushed;
  for (const auto& m : d.Flush()) flushed.push_back(describe(m));
  // Delivered as a paste, so the CR in it never acts as Enter.
  EXPECT_EQ(flushed, V{"paste:line one\rline"});
  EXPECT_FALSE(d.InPaste());
  EXPECT_EQ(decode(d, "q\r\x1b[201~"), (V{"key:q", "key:enter"}));  // a late end marker means nothing
}

TEST(TermInputDecoder, MalformedCharactersTypeReplacement) {
  // Each entry gives one U+FFFD, however many bytes it has. The overlong c0 af would decode to
  // 0x2f, a slash, and f4 90 80 80 to 0x110000, one past the last code point.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"overlong slash", "\xc0\xaf"},
      {"overlong three bytes", "\xe0\x80\xaf"},
      {"surrogate", "\xed\xa0\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80"},
      {"stray continuation", "\x9b"},
      {"lead byte no character has", "\xf5\x9a"},
      // Held, this lead byte would hold the key after it until the Esc
      // time-out, which drops both.
      {"lead byte cut short by a key", "\xe4"},
  };
  for (const auto& c : cases) {
    InputDecoder d;
    EXPECT_EQ(decode(d, c.bytes + "a"), (V{"key:\xef\xbf\xbd", "key:a"})) << c.name;
    // Whichever read boundary falls inside it, one character.
    for (size_t cut = 1; cut < c.bytes.size(); cut++) {
      InputDecoder split;
      // The replacement may come out before or after the cut, so only the joined result is
      // compared.
      V got = decode(split, c.bytes.substr(0, cut));
      for (const std::string& k : decode(split, c.bytes.substr(cut) + "a")) got.push_back(k);
      EXPECT_EQ(got, (V{"key:\xef\xbf\xbd", "key:a"})) << c.name << " cut after " << cut;
    }
  }
}

// The button number holds flags: 32 marks motion, 64 the wheel and 16 ctrl, with the button in the
// low bits. A final M is a press, a small m a release.
TEST(TermInputDecoder, SgrMouse) {
  InputDecoder d;
  EXPECT_EQ(decode(d, "\x1b[<0;1;1M\x1b[<0;1;1m\x1b[<32;7;9M\x1b[<64;2;2M\x1b[<65;2;2M\x1b[<2;3;4M\x1b[<16;1;1M"),
            (V{"mouse:left:press@0,0", "mouse:left:release@0,0", "mouse:left:motion@6,8", "mouse:wheelup:press@1,1",
               "mouse:wheeldown:press@1,1", "mouse:right:press@2,3", "mouse:left:press@0,0+ctrl"}));
}

// 2147483648 is one more than a 32-bit int holds. Positions end up between 0 and 1048575, which is
// 2^20 - 1, and a sent 0 stays 0 instead of becoming -1.
TEST(TermInputDecoder, SgrMouseHostileCoordinatesAreClamped) {
  InputDecoder d;
  EXPECT_EQ(decode(d, "\x1b[<0;-2147483648;2147483648M\x1b[<2147483648;0;99999999999999999999m"),
            (V{"mouse:left:press@0,1048575", "mouse:left:release@0,1048575"}));
}

// Channels come with two or four hex digits and are brought to 0..255, so 2e gives 46. An answer
// numbered 10 is for the text colour: it is swallowed without an event.
TEST(TermInputDecoder, BackgroundAnswerIsNeverKeys) {
  InputDecoder d;
  EXPECT_EQ(decode(d, "\x1b]11;rgb:0000/0000/0000\x07"), V{"bg:0,0,0:dark"});
  EXPECT_EQ(decode(d, "\x1b]11;rgb:1e/1e/2e\x07"), V{"bg:30,30,46:dark"});
  EXPECT_EQ(decode(d, "\x1b]10;rgb:ffff/ffff/ffff\x07"), V{});
}

}  // namespace
}  // namespace mivra::term
