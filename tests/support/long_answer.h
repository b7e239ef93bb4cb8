#pragma once
// A long model answer for tests of streaming: enough Markdown of every common
// kind that drawing it piece by piece shows whether the screen keeps up.

#include <string>
#include <string_view>

namespace mivra::testing {

// About 200 KB of mixed Markdown (headings, prose with inline marks, lists,
// code blocks, tables, quotes), ending in last on a line of its own.
std::string LongMarkdownAnswer(std::string_view last);

}  // namespace mivra::testing
