#pragma once
// Unicode simple case folding, for the few comparisons of the code graph that
// ignore case beyond ASCII.

#include <string_view>

namespace mivra::codegraph {

// Whether a and b are equal code point by code point under simple case
// folding ("Server" and "SERVER", "Σ" and "ς"). Invalid bytes compare as
// themselves.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace mivra::codegraph
