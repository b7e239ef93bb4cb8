#include "term/ansi.h"

namespace mivra::term {

size_t EscapeLength(std::string_view s, size_t i) {
  size_t n = s.size();
  if (i + 1 >= n) return n - i;
  char k = s[i + 1];
  if (k == '[') {
    size_t j = i + 2;
    while (j < n) {
      auto c = static_cast<unsigned char>(s[j]);
      if (c >= 0x40 && c <= 0x7e) return j + 1 - i;
      ++j;
    }
    return n - i;
  }
  if (k == ']' || k == 'P' || k == '_' || k == '^' || k == 'X') {
    size_t j = i + 2;
    while (j < n) {
      if (s[j] == '\a') return j + 1 - i;
      if (s[j] == '\x1b' && j + 1 < n && s[j + 1] == '\\') return j + 2 - i;
      ++j;
    }
    return n - i;
  }
  return 2;
}

bool IsSgr(std::string_view seq) {
  return seq.size() >= 3 && seq[0] == '\x1b' && seq[1] == '[' && seq.back() == 'm';
}

std::string Strip(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == 0x1b) {
      i += EscapeLength(s, i);
      continue;
    }
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
      ++i;
      continue;
    }
    // C1 controls arrive as U+0080..U+009F (0xC2 0x80..0x9F).
    if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
      i += 2;
      continue;
    }
    out.push_back(s[i]);
    ++i;
  }
  return out;
}

void SgrState::Apply(std::string_view seq) {
  if (!IsSgr(seq)) return;
  std::string_view params = seq.substr(2, seq.size() - 3);
  if (params.empty() || params == "0" || params == "00") {
    active_.clear();
    return;
  }
  // A sequence that starts with a reset replaces everything before it.
  if (params.rfind("0;", 0) == 0) active_.clear();
  active_.append(seq);
}

}  // namespace mivra::term
