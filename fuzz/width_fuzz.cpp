// Width, cut, wrap and strip of styled text. Every cut stays within the cells
// asked for and neither loses nor repeats a character; Strip leaves nothing
// that could drive the terminal.

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"
#include "term/ansi.h"
#include "term/cut.h"
#include "term/width.h"
#include "term/wrap.h"

namespace {

using namespace mivra;

std::vector<std::string_view> lines(std::string_view s) {
  std::vector<std::string_view> out;
  for (size_t pos = 0;;) {
    const size_t nl = s.find('\n', pos);
    out.push_back(s.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
    if (nl == std::string_view::npos) return out;
    pos = nl + 1;
  }
}

// The visible text without the characters a wrap may drop or add at a break.
std::string visible(std::string_view s) {
  std::string out;
  for (char c : term::Strip(s)) {
    if (c != ' ' && c != '\n' && c != '\t') out.push_back(c);
  }
  return out;
}

// True when s (escapes and clusters of no width aside) is at most one
// grapheme cluster: a cluster wider than a row has that row to itself.
bool singleCluster(std::string_view s) {
  term::TextScanner sc(s);
  term::TextToken t;
  int clusters = 0;
  while (sc.Next(t)) clusters += t.kind == term::TextToken::Kind::kCluster && t.width > 0;
  return clusters <= 1;
}

void checkStrip(std::string_view text) {
  const std::string s = term::Strip(text);
  FUZZ_CHECK(base::ValidUTF8(s), fuzz::show(s));
  FUZZ_CHECK(!fuzz::hasControl(s, "\n\t"), fuzz::show(s));
}

void checkCuts(std::string_view line, int n) {
  const int w = term::StringWidth(line);
  // Cuts expand tabs to spaces before measuring; compare with that text.
  const std::string expanded = term::Strip(term::ExpandTabs(line));
  FUZZ_CHECK(w >= 0, "");

  const std::string cut = term::Cut(line, n);
  FUZZ_CHECK(term::StringWidth(cut) <= std::max(n, 0), fuzz::show(cut));
  FUZZ_CHECK(expanded.starts_with(term::Strip(cut)), fuzz::show(cut));

  const std::string from = term::CutFrom(line, n);
  FUZZ_CHECK(term::StringWidth(from) == std::max(w - std::max(n, 0), 0), fuzz::show(from));

  const std::string trunc = term::Truncate(line, n);
  FUZZ_CHECK(term::StringWidth(trunc) <= std::max(n, 0), fuzz::show(trunc));

  FUZZ_CHECK(term::StringWidth(term::PadRight(line, n)) == std::max(w, n), "");

  // The rows together are the line again, styles aside (stripped as a whole:
  // bytes that are not UTF-8 may pair up once a control between them goes).
  std::string joined;
  for (const std::string& row : term::CutRows(line, n)) {
    FUZZ_CHECK(n <= 0 || term::StringWidth(row) <= n || singleCluster(row), fuzz::show(row));
    joined += row;
  }
  FUZZ_CHECK(term::Strip(joined) == expanded, "rows " + fuzz::show(joined) + " of " + fuzz::show(line));
}

void checkWrap(std::string_view text, int n) {
  const std::string wrapped = term::Wrap(text, n);
  if (n <= 0) {
    FUZZ_CHECK(wrapped == term::ExpandTabs(text), "");
    return;
  }
  for (std::string_view line : lines(wrapped)) {
    FUZZ_CHECK(term::StringWidth(line) <= n || singleCluster(line), fuzz::show(line));
  }
  FUZZ_CHECK(visible(wrapped) == visible(text), fuzz::show(wrapped));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int n = in.ConsumeIntegralInRange<int>(-1, 80);
  const std::string text = in.ConsumeRemainingBytesAsString();

  checkCuts(lines(text).front(), n);
  checkWrap(text, n);

  if (n > 0) {
    const std::string fitted = term::FitLines(text, n);
    for (std::string_view line : lines(fitted)) {
      FUZZ_CHECK(term::StringWidth(line) == n, fuzz::show(line));
    }
  }
  checkStrip(text);
  return 0;
}
