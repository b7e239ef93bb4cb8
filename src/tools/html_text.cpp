/*
 * Reduces HTML to plain text by a fixed sequence of RE2 substitutions on one string, without
 * building a document tree. Both functions repair the UTF-8 first, then strip tags, and decode
 * references only after that, so an escaped "&lt;b&gt;" survives as the visible text "<b>". The
 * expressions sit in one const object shared by the calls.
 */
#include "tools/html_text.h"

#include <re2/re2.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "tools/html_entities.h"

namespace mivra::tools {
namespace {

// Patterns are compiled once and shared; RE2 objects are safe for concurrent use.
struct Patterns {
  // RE2 can be neither default-constructed nor moved, so the array holds pointers that the
  // constructor fills.
  std::array<std::unique_ptr<RE2>, 10> furniture;
  RE2 main_or_article{R"((?is)<(main|article)\b[^>]*>(.*?)</(main|article)>)"};
  RE2 body{R"((?is)<body\b[^>]*>(.*?)</body>)"};
  RE2 br{R"((?i)<br\s*/?>)"};
  RE2 p_end{R"((?i)</p\s*>)"};
  RE2 li_end{R"((?i)</li\s*>)"};
  RE2 h_end{R"((?i)</h[1-6]\s*>)"};
  RE2 div_end{R"((?i)</div\s*>)"};
  RE2 tag{R"(<[^>]+>)"};
  RE2 blanks{R"([ \t]+)"};
  RE2 many_newlines{R"(\n{3,})"};

  Patterns() {
    static constexpr std::array<const char*, 10> kNames = {"script", "style",    "nav",    "header", "footer",
                                                           "aside",  "form",     "noscript", "iframe", "svg"};
    for (size_t i = 0; i < kNames.size(); ++i) {
      const std::string name = kNames[i];
      // The \b keeps <formula> from being taken for <form>, and the lazy .*? ends at the first
      // closing tag, not the last.
      furniture[i] = std::make_unique<RE2>("(?is)<" + name + "\\b[^>]*>.*?</" + name + ">");
    }
  }
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

}  // namespace

std::string extractMainText(std::string_view html) {
  const Patterns& p = patterns();
  std::string text = base::ToValidUTF8(html);
  // Must run before tags are stripped, which alone would leave script and style code behind as
  // text.
  for (const auto& re : p.furniture) RE2::GlobalReplace(&text, *re, "");

  std::string inner;
  if (RE2::PartialMatch(text, p.main_or_article, nullptr, &inner)) {
    text = std::move(inner);
  } else if (RE2::PartialMatch(text, p.body, &inner)) {
    text = std::move(inner);
  }

  // Breaks go in while the tags that mark them still exist: "<p>a</p><p>b</p>" ends as "a\n\nb".
  RE2::GlobalReplace(&text, p.br, "\n");
  RE2::GlobalReplace(&text, p.p_end, "\n\n");
  RE2::GlobalReplace(&text, p.li_end, "\n");
  RE2::GlobalReplace(&text, p.h_end, "\n\n");
  RE2::GlobalReplace(&text, p.div_end, "\n");
  RE2::GlobalReplace(&text, p.tag, "");
  text = DecodeHTMLEntities(text);
  RE2::GlobalReplace(&text, p.blanks, " ");
  RE2::GlobalReplace(&text, p.many_newlines, "\n\n");
  return std::string(base::TrimSpace(text));
}

std::string cleanHTMLText(std::string_view html) {
  const Patterns& p = patterns();
  std::string text = base::ToValidUTF8(html);
  // Tags vanish without leaving a blank, so "<b>re</b>sult" stays one word.
  RE2::GlobalReplace(&text, p.tag, "");
  // Fields splits on Unicode white space, so a decoded &nbsp; folds too.
  const std::vector<std::string> words = base::Fields(DecodeHTMLEntities(text));
  return base::Join(words, " ");
}

}  // namespace mivra::tools
