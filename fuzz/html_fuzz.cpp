// Text out of fetched pages and search result pages. The output is valid UTF-8,
// trimmed, and folded as promised: one line with single blanks for a
// fragment, at most one empty line in a row for a page.

#include "fuzz_check.h"
#include "tools/html_entities.h"
#include "tools/html_text.h"
#include "tools/web_search.h"

namespace {

using namespace mivra;

bool trimmed(std::string_view s) { return base::TrimSpace(s).size() == s.size(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);

  const std::string page = tools::extractMainText(html);
  FUZZ_CHECK(base::ValidUTF8(page), fuzz::show(page));
  FUZZ_CHECK(trimmed(page), fuzz::show(page));
  FUZZ_CHECK(page.find("\n\n\n") == std::string::npos, fuzz::show(page));
  FUZZ_CHECK(page.find("  ") == std::string::npos, fuzz::show(page));

  const std::string frag = tools::cleanHTMLText(html);
  FUZZ_CHECK(base::ValidUTF8(frag), fuzz::show(frag));
  FUZZ_CHECK(trimmed(frag), fuzz::show(frag));
  FUZZ_CHECK(base::Join(base::Fields(frag), " ") == frag, fuzz::show(frag));

  // A result page: at most count results, each with a title and an address,
  // title and snippet on one line.
  const int count = 1 + static_cast<int>(size % 15);
  base::Result<std::vector<tools::webResult>> results = tools::parseBingHTML(html, count);
  if (results.ok()) {
    FUZZ_CHECK(!results->empty() && results->size() <= static_cast<size_t>(count), "");
    for (const tools::webResult& r : *results) {
      FUZZ_CHECK(!r.Title.empty() && !r.URL.empty(), fuzz::show(r.Title) + " " + fuzz::show(r.URL));
      FUZZ_CHECK(r.Title.find('\n') == std::string::npos && r.Snippet.find('\n') == std::string::npos, "");
    }
  }

  // References decode to valid UTF-8 whenever the text around them is.
  if (base::ValidUTF8(html)) {
    const std::string decoded = tools::DecodeHTMLEntities(html);
    FUZZ_CHECK(base::ValidUTF8(decoded), fuzz::show(decoded));
    if (html.find('&') == std::string_view::npos) FUZZ_CHECK(decoded == html, "");
  }
  return 0;
}
