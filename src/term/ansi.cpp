#include "term/ansi.h"

#include "base/utf8.h"

namespace mivra::term {

EscapeSpan ScanEscape(std::string_view s, size_t i) {
  size_t n = s.size();
  if (i + 1 >= n) return {n - i, false};
  char k = s[i + 1];
  if (k == '[') {
    for (size_t j = i + 2; j < n; ++j) {
      auto c = static_cast<unsigned char>(s[j]);
      if (c >= 0x40 && c <= 0x7e) return {j + 1 - i, true};
      // A terminal abandons a sequence at the next Esc, which starts anew; a
      // line feed always ends the line, whatever it interrupts.
      if (c == 0x1b || c == '\n') return {j - i, false};
    }
    return {n - i, false};
  }
  if (k == ']' || k == 'P' || k == '_' || k == '^' || k == 'X') {
    for (size_t j = i + 2; j < n; ++j) {
      if (s[j] == '\a') return {j + 1 - i, true};
      if (s[j] == '\x1b') {
        if (j + 1 < n && s[j + 1] == '\\') return {j + 2 - i, true};
        return {j - i, false};
      }
      if (s[j] == '\n') return {j - i, false};
    }
    return {n - i, false};
  }
  // A control after Esc (a line feed, say) is acted on by the terminal, not
  // taken into the sequence.
  if (static_cast<unsigned char>(k) < 0x20 || k == 0x7f) return {1, false};
  // Esc and one character: a whole character, so that what follows is never
  // the tail of a multi-byte sequence.
  return {1 + static_cast<size_t>(base::DecodeRune(s, i + 1).size), true};
}

size_t EscapeLength(std::string_view s, size_t i) { return ScanEscape(s, i).length; }

bool IsSgr(std::string_view seq) {
  return seq.size() >= 3 && seq[0] == '\x1b' && seq[1] == '[' && seq.back() == 'm';
}

std::string Strip(std::string_view s) {
  // Decoding before judging a byte makes the output valid UTF-8 and keeps a
  // removed byte from joining its neighbours into a C1 control.
  std::string out;
  out.reserve(s.size());
  size_t run = 0;  // start of the characters kept as they are, copied at once
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if ((c >= 0x20 && c < 0x7f) || c == '\n' || c == '\t') {
      ++i;
      continue;
    }
    size_t skip = 0;
    bool invalid = false;
    if (c == 0x1b) {
      skip = EscapeLength(s, i);
    } else {
      base::DecodedRune r = base::DecodeRune(s, i);
      bool control = r.rune < 0x20 || (r.rune >= 0x7f && r.rune <= 0x9f);
      if (r.valid && !control) {
        i += static_cast<size_t>(r.size);
        continue;
      }
      skip = static_cast<size_t>(r.size);
      invalid = !r.valid;
    }
    out.append(s.substr(run, i - run));
    if (invalid) base::AppendRune(out, base::kRuneError);
    i += skip;
    run = i;
  }
  out.append(s.substr(run));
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
