// Markdown from the model, rendered for the terminal. Whatever the text, the
// output carries no escape sequence but colours and attributes, and no
// control character but the line feed and the tab.

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"
#include "term/ansi.h"
#include "term/markdown.h"

namespace {

using namespace mivra;

void checkOnlySgr(std::string_view out) {
  std::string plain;
  for (size_t i = 0; i < out.size();) {
    if (out[i] != '\x1b') {
      plain.push_back(out[i++]);
      continue;
    }
    const size_t len = term::EscapeLength(out, i);
    const std::string_view seq = out.substr(i, len);
    FUZZ_CHECK(term::IsSgr(seq), fuzz::show(seq));
    i += len;
  }
  FUZZ_CHECK(!fuzz::hasControl(plain, "\n\t"), fuzz::show(plain));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int width = in.ConsumeIntegralInRange<int>(0, 120);
  const bool light = in.ConsumeBool();
  const std::string text = in.ConsumeRemainingBytesAsString();

  const std::string out =
      term::RenderMarkdown(text, width, light ? term::MarkdownStyle::Light() : term::MarkdownStyle::Dark());
  checkOnlySgr(out);
  return 0;
}
