#pragma once
// Escape sequences: recognising them inside text, and following the active
// SGR (colour and attribute) state so that a cut text can be closed and a
// suffix re-opened without colours bleeding.

#include <string>
#include <string_view>

namespace mivra::term {

inline constexpr std::string_view kReset = "\x1b[0m";

// The escape sequence at s[i] (which must be ESC): CSI up to its final byte,
// OSC/DCS/APC/PM/SOS up to BEL or ESC \, otherwise ESC and one character.
// A sequence that the text ends, or another Esc cuts, before its terminator
// is not complete: it runs to the end or up to that Esc.
struct EscapeSpan {
  size_t length = 0;
  bool complete = false;
};
EscapeSpan ScanEscape(std::string_view s, size_t i);
size_t EscapeLength(std::string_view s, size_t i);

// True for a complete CSI sequence ending in 'm'.
bool IsSgr(std::string_view seq);

// s without escape sequences and without control characters (C0, DEL, C1)
// other than line feed and tab, as valid UTF-8: each invalid byte becomes
// U+FFFD. Text from models and tools goes through this before display.
std::string Strip(std::string_view s);

// The SGR sequences in force after a run of text, as one string that re-applies
// them. Owned by one thread.
class SgrState {
 public:
  // Records seq when it is an SGR sequence; a reset clears the state.
  void Apply(std::string_view seq);
  const std::string& Active() const { return active_; }
  bool Empty() const { return active_.empty(); }

 private:
  std::string active_;
};

}  // namespace mivra::term
