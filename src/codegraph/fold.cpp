#include "codegraph/fold.h"

#include <utf8proc.h>

#include "base/utf8.h"

namespace mivra::codegraph {
namespace {

// The representative of a code point's simple folding orbit: upper- then
// lower-casing brings every member of an orbit (k, K, the Kelvin sign; σ, ς,
// Σ) to the same point without the one-to-many mappings of full folding.
char32_t foldRune(char32_t r) {
  auto c = static_cast<utf8proc_int32_t>(r);
  return static_cast<char32_t>(utf8proc_tolower(utf8proc_toupper(c)));
}

}  // namespace

bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    auto ra = base::DecodeRune(a, i), rb = base::DecodeRune(b, j);
    if (!ra.valid || !rb.valid) {
      if (ra.valid != rb.valid || a[i] != b[j]) return false;
    } else if (ra.rune != rb.rune && foldRune(ra.rune) != foldRune(rb.rune)) {
      return false;
    }
    i += static_cast<size_t>(ra.size);
    j += static_cast<size_t>(rb.size);
  }
  return i == a.size() && j == b.size();
}

}  // namespace mivra::codegraph
