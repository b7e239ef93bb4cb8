#pragma once
// Sets of bytes looked up in a table, for the scans that read every byte of
// a streamed answer's open block at every frame: find_first_of calls memchr
// on its set for each byte of the text, some twenty instructions where a
// table look-up takes two. Internal to the Markdown renderer.

#include <array>
#include <cstddef>
#include <string_view>

namespace mivra::term::md {

class ByteSet {
 public:
  constexpr explicit ByteSet(std::string_view bytes) {
    for (char c : bytes) in_[static_cast<unsigned char>(c)] = true;
  }

  constexpr bool Has(char c) const { return in_[static_cast<unsigned char>(c)]; }

  // The first byte of s at or after from that is in the set; npos when none.
  constexpr size_t FindIn(std::string_view s, size_t from = 0) const {
    const size_t n = s.size();
    size_t i = from;
    // Four bytes a look while none is in the set: most texts hold few.
    while (i + 4 <= n && !(in_[byte(s[i])] | in_[byte(s[i + 1])] | in_[byte(s[i + 2])] | in_[byte(s[i + 3])])) i += 4;
    for (; i < n; ++i) {
      if (in_[byte(s[i])]) return i;
    }
    return std::string_view::npos;
  }

 private:
  static constexpr unsigned char byte(char c) { return static_cast<unsigned char>(c); }

  std::array<bool, 256> in_{};
};

}  // namespace mivra::term::md
