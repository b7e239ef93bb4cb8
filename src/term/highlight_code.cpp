/*
 * Colours source code by turning the syntax highlighter's spans into styled text, with the colours
 * of a MarkdownStyle. HighlightStripped does the work: it charges the caller's budget, asks for
 * spans over the part of the block within the byte cap, and copies the gaps between them as they
 * are. HighlightCode is the one-off entry, which strips control sequences first and brings its own
 * budget. The two settled tests mirror the conditions under which HighlightStripped gives plain
 * text.
 */
#include "term/highlight_code.h"

#include <algorithm>
#include <string>

#include "syntax/highlight.h"
#include "syntax/language.h"
#include "term/markdown.h"
#include "term/ansi.h"
#include "term/style.h"

namespace mivra::term {
namespace {

// Matches by prefix, so "string.escape" takes the string colour. The first match wins, and -1
// means the text stays unstyled.
int colorFor(std::string_view capture, const MarkdownStyle& s) {
  auto has = [&](std::string_view p) { return capture.rfind(p, 0) == 0; };
  if (has("comment")) return s.comment;
  if (has("string") || has("character")) return s.string;
  if (has("keyword") || has("conditional") || has("repeat") || has("include") || has("exception") ||
      has("storageclass"))
    return s.keyword;
  if (has("number") || has("float") || has("boolean") || has("constant")) return s.number;
  if (has("function") || has("method") || has("constructor")) return s.function;
  if (has("type")) return s.type;
  if (has("property") || has("field") || has("attribute") || has("label")) return s.property;
  if (has("tag")) return s.tag;
  return -1;
}

}  // namespace

// Fields not assigned here keep the defaults of MarkdownStyle.
MarkdownStyle MarkdownStyle::Light() {
  MarkdownStyle s;
  s.heading = 25;
  s.code = 124;
  s.link = 26;
  s.quote = 242;
  s.rule = 248;
  s.muted = 244;
  s.keyword = 90;
  s.string = 28;
  s.comment = 245;
  s.number = 130;
  s.function = 26;
  s.type = 136;
  s.property = 31;
  s.tag = 124;
  return s;
}

namespace md {

// At most four blocks' worth of the per-block byte cap.
HighlightBudget HighlightBudget::Fresh() { return {4 * syntax::kMaxHighlightBytes}; }

bool HighlightSettled(size_t code_bytes, std::string_view language, const HighlightBudget& budget) {
  return language.empty() || budget.bytes == 0 || code_bytes >= syntax::kMaxHighlightBytes ||
         syntax::FindLanguage(language) == nullptr;
}

// Testing the largest size is enough: if that is below the cap, every smaller size is too.
bool HighlightUnsettled(size_t max_code_bytes, std::string_view language, size_t budget_bytes) {
  return !language.empty() && budget_bytes > 0 && max_code_bytes < syntax::kMaxHighlightBytes &&
         syntax::FindLanguage(language) != nullptr;
}

HighlightedCode HighlightStripped(std::string_view code, size_t before, std::string_view language,
                                  const MarkdownStyle& style, HighlightBudget& budget, size_t chunk_bytes) {
  const syntax::Language* lang = language.empty() ? nullptr : syntax::FindLanguage(language);
  if (!lang || budget.bytes == 0 || before >= syntax::kMaxHighlightBytes) return {std::string(code), 0};
  const size_t cost = std::max(before + code.size(), kLeastHighlightCost);
  // A block of 100 bytes is charged 512, but never more than the cap or what is left, so the
  // unsigned budget stops at 0. A block that finds any budget at all is still highlighted.
  budget.bytes -= std::min({cost, syntax::kMaxHighlightBytes, budget.bytes});
  // The early return above keeps before under the cap, so this subtraction cannot wrap.
  syntax::ChunkedSpans chunks =
      syntax::HighlightChunks(*lang, code.substr(0, syntax::kMaxHighlightBytes - before), chunk_bytes);
  HighlightedCode out;
  out.open = chunks.open;
  out.text.reserve(code.size() + chunks.spans.size() * 16);
  // pos is the end of what has been copied. The spans have to come in order and without overlap
  // for each byte to appear once.
  size_t pos = 0;
  for (const auto& sp : chunks.spans) {
    if (sp.start > pos) out.text.append(code.substr(pos, sp.start - pos));
    std::string_view text = code.substr(sp.start, sp.end - sp.start);
    int c = colorFor(sp.capture, style);
    if (c < 0) out.text.append(text);
    else out.text += Style().Foreground(c).Render(text);
    pos = sp.end;
  }
  // Also carries the code past the cap, which has no spans and is shown plain.
  if (pos < code.size()) out.text.append(code.substr(pos));
  return out;
}

}  // namespace md

std::string HighlightCode(std::string_view code, std::string_view language, const MarkdownStyle& style) {
  md::HighlightBudget budget = md::HighlightBudget::Fresh();
  return md::HighlightStripped(Strip(code), 0, language, style, budget, syntax::kChunkBytes).text;
}

}  // namespace mivra::term
