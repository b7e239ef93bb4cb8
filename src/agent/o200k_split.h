#pragma once
// The pre-split of the o200k_base encoding: cuts a text into the pieces that
// byte-pair encoding then works on one at a time. It reproduces, branch by
// branch and with the same backtracking outcome, the vocabulary's pattern
//
//   [^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]*[\p{Ll}\p{Lm}\p{Lo}\p{M}]+(?i:'s|'t|'re|'ve|'m|'ll|'d)?
//   |[^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]+[\p{Ll}\p{Lm}\p{Lo}\p{M}]*(?i:'s|'t|'re|'ve|'m|'ll|'d)?
//   |\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n/]*|\s*[\r\n]+|\s+(?!\S)|\s+
//
// whose look-ahead no linear-time regular-expression library supports.
// Every position starts a match, so the pieces tile the text. Pure and
// thread-safe.

#include <cstddef>
#include <string_view>

namespace mivra::agent::o200k {

// The exact pattern text the splitter implements, as the vocabulary file
// spells it; a vocabulary with another pattern must not be used with it.
extern const std::string_view kPattern;

// The end of the piece that starts at byte start (start < text.size()).
// text must be valid UTF-8.
size_t PieceEnd(std::string_view text, size_t start);

}  // namespace mivra::agent::o200k
