#pragma once
// Text that came from outside (a registry, an MCP server, a hand-edited
// file) made safe to draw on one line.

#include <string>
#include <string_view>

#include "term/ansi.h"

namespace mivra::tui {

// Without escape or control sequences; line feeds and tabs become spaces.
inline std::string remoteLine(std::string_view s) {
  std::string out = term::Strip(s);
  for (char& c : out) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  return out;
}

}  // namespace mivra::tui
