#pragma once
// Shared pieces of the fuzz targets: a check that stops the run with a
// message libFuzzer keeps next to the reproducer, and the text properties
// several targets assert.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "base/utf8.h"

namespace mivra::fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* cond, std::string_view detail) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, cond);
  if (!detail.empty()) std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Quoted for the failure message, so control bytes and invalid UTF-8 show.
inline std::string show(std::string_view s) {
  constexpr size_t kMax = 400;
  std::string q = base::Quote(s.substr(0, kMax));
  if (s.size() > kMax) q += "...";
  return q;
}

// True when s holds a C0 control other than those allowed, DEL, or a
// (validly encoded) C1 control.
inline bool hasControl(std::string_view s, std::string_view allowed) {
  for (size_t i = 0; i < s.size();) {
    const base::DecodedRune r = base::DecodeRune(s, i);
    const char32_t c = r.rune;
    if (r.valid && ((c < 0x20 && allowed.find(static_cast<char>(c)) == std::string_view::npos) || c == 0x7f ||
                    (c >= 0x80 && c <= 0x9f))) {
      return true;
    }
    i += r.size;
  }
  return false;
}

}  // namespace mivra::fuzz

#define FUZZ_CHECK(cond, detail)                                        \
  do {                                                                  \
    if (!(cond)) ::mivra::fuzz::fail(__FILE__, __LINE__, #cond, detail); \
  } while (0)
