/*
 * Builds the text by repeating one numbered Markdown section until the size is reached, then
 * appends the caller's last line.
 */
#include "tests/support/long_answer.h"

namespace mivra::testing {

std::string LongMarkdownAnswer(std::string_view last) {
  std::string out;
  // Size is checked only between sections, so the text passes 204800 bytes and no section is cut.
  for (int i = 0; out.size() < 200 * 1024; ++i) {
    const std::string n = std::to_string(i);
    out += "## Part " + n + "\n\nSome prose for part " + n + " with `code`, **bold** and a [link](https://x.io/" + n +
           ").\n\n- one\n- two\n  - nested\n\n```go\nfunc f" + n + "() int {\n\treturn " + n +
           "\n}\n```\n\n| a | b |\n|---|---|\n| " + n + " | x |\n\n> quoted " + n + "\n\n";
  }
  return out + std::string(last) + "\n";
}

}  // namespace mivra::testing
