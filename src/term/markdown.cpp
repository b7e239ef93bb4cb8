#include "term/markdown.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "base/text.h"
#include "term/ansi.h"
#include "term/cut.h"
#include "term/layout.h"
#include "term/style.h"
#include "term/width.h"
#include "term/wrap.h"

namespace mivra::term {
namespace {

using Lines = std::vector<std::string>;

std::string_view typeName(cmark_node* n) {
  const char* s = cmark_node_get_type_string(n);
  return s ? s : "";
}

std::string literal(cmark_node* n) {
  const char* s = cmark_node_get_literal(n);
  return s ? s : "";
}

// Renders one document. Owned by RenderMarkdown's stack.
class MdRenderer {
 public:
  explicit MdRenderer(const MarkdownStyle& s) : s_(s) {}

  Lines Blocks(cmark_node* parent, int width, bool tight = false);

 private:
  Lines block(cmark_node* n, int width, bool tight);
  Lines list(cmark_node* n, int width);
  Lines codeBlock(cmark_node* n, int width);
  Lines table(cmark_node* n, int width);
  std::string inlines(cmark_node* parent);
  std::string inlineNode(cmark_node* n);

  const MarkdownStyle& s_;
};

Lines MdRenderer::Blocks(cmark_node* parent, int width, bool tight) {
  Lines out;
  bool first = true;
  for (cmark_node* c = cmark_node_first_child(parent); c; c = cmark_node_next(c)) {
    Lines b = block(c, width, tight);
    if (b.empty()) continue;
    if (!first && !tight) out.emplace_back();
    first = false;
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

Lines MdRenderer::block(cmark_node* n, int width, bool tight) {
  switch (cmark_node_get_type(n)) {
    case CMARK_NODE_PARAGRAPH:
      return SplitLines(Wrap(inlines(n), width));
    case CMARK_NODE_HEADING: {
      int level = cmark_node_get_heading_level(n);
      std::string text = std::string(static_cast<size_t>(level), '#') + " " + inlines(n);
      return SplitLines(Style().Bold().Foreground(s_.heading).Render(Wrap(text, width)));
    }
    case CMARK_NODE_BLOCK_QUOTE: {
      Lines inner = Blocks(n, std::max(width - 2, 1), tight);
      std::string bar = Style().Foreground(s_.quote).Render("│") + " ";
      for (auto& l : inner) l = bar + l;
      return inner;
    }
    case CMARK_NODE_LIST:
      return list(n, width);
    case CMARK_NODE_CODE_BLOCK:
      return codeBlock(n, width);
    case CMARK_NODE_HTML_BLOCK:
      return SplitLines(Wrap(Strip(literal(n)), width));
    case CMARK_NODE_THEMATIC_BREAK: {
      std::string rule;
      for (int i = 0; i < width; ++i) rule += "─";
      return {Style().Foreground(s_.rule).Render(rule)};
    }
    default:
      break;
  }
  if (typeName(n) == "table") return table(n, width);
  return Blocks(n, width, tight);
}

Lines MdRenderer::list(cmark_node* n, int width) {
  bool ordered = cmark_node_get_list_type(n) == CMARK_ORDERED_LIST;
  bool tight = cmark_node_get_list_tight(n);
  int number = cmark_node_get_list_start(n);
  Lines out;
  for (cmark_node* item = cmark_node_first_child(n); item; item = cmark_node_next(item), ++number) {
    std::string marker = ordered ? std::to_string(number) + ". " : "• ";
    if (typeName(item) == "tasklist") marker += cmark_gfm_extensions_get_tasklist_item_checked(item) ? "[✓] " : "[ ] ";
    int mw = StringWidth(marker);
    Lines body = Blocks(item, std::max(width - mw, 1), tight);
    if (body.empty()) body.emplace_back();
    if (!tight && !out.empty()) out.emplace_back();
    std::string indent(static_cast<size_t>(mw), ' ');
    for (size_t i = 0; i < body.size(); ++i) out.push_back((i == 0 ? marker : indent) + body[i]);
  }
  return out;
}

Lines MdRenderer::codeBlock(cmark_node* n, int width) {
  std::string code = literal(n);
  while (!code.empty() && code.back() == '\n') code.pop_back();
  std::string expanded = base::ReplaceAll(code, "\t", "    ");
  const char* info = cmark_node_get_fence_info(n);
  std::string lang = info ? info : "";
  lang = lang.substr(0, lang.find_first_of(" \t{"));
  Lines out;
  int inner = std::max(width - 2, 1);
  for (auto& line : SplitLines(HighlightCode(Strip(expanded), lang, s_))) {
    for (auto& row : CutRows(line, inner)) out.push_back("  " + row);
  }
  return out;
}

Lines MdRenderer::table(cmark_node* n, int width) {
  std::vector<std::vector<std::string>> rows;
  for (cmark_node* r = cmark_node_first_child(n); r; r = cmark_node_next(r)) {
    std::vector<std::string> cells;
    for (cmark_node* c = cmark_node_first_child(r); c; c = cmark_node_next(c)) cells.push_back(inlines(c));
    rows.push_back(std::move(cells));
  }
  size_t ncols = 0;
  for (auto& r : rows) ncols = std::max(ncols, r.size());
  if (ncols == 0) return {};
  std::vector<int> w(ncols, 1);
  for (auto& r : rows) {
    for (size_t i = 0; i < r.size(); ++i) w[i] = std::max(w[i], StringWidth(r[i]));
  }
  // Shrink the widest columns until the table (with " │ " between cells) fits.
  int sep = 3 * static_cast<int>(ncols - 1);
  auto total = [&] {
    int t = sep;
    for (int x : w) t += x;
    return t;
  };
  while (total() > width) {
    auto widest = std::max_element(w.begin(), w.end());
    if (*widest <= 1) break;
    --*widest;
  }
  Style bar = Style().Foreground(s_.rule);
  Lines out;
  for (size_t r = 0; r < rows.size(); ++r) {
    std::string line;
    for (size_t i = 0; i < ncols; ++i) {
      if (i) line += bar.Render(" │ ");
      std::string cell = i < rows[r].size() ? Truncate(rows[r][i], w[i]) : "";
      if (r == 0) cell = Style().Bold().Render(cell);
      line += PadRight(cell, w[i]);
    }
    out.push_back(line);
    if (r == 0) {
      std::string rule;
      for (size_t i = 0; i < ncols; ++i) {
        if (i) rule += "─┼─";
        for (int k = 0; k < w[i]; ++k) rule += "─";
      }
      out.push_back(bar.Render(rule));
    }
  }
  return out;
}

std::string MdRenderer::inlines(cmark_node* parent) {
  std::string out;
  for (cmark_node* c = cmark_node_first_child(parent); c; c = cmark_node_next(c)) out += inlineNode(c);
  return out;
}

std::string MdRenderer::inlineNode(cmark_node* n) {
  switch (cmark_node_get_type(n)) {
    case CMARK_NODE_TEXT:
      return ReplaceEmojiShortcodes(Strip(literal(n)));
    case CMARK_NODE_SOFTBREAK:
      return " ";
    case CMARK_NODE_LINEBREAK:
      return "\n";
    case CMARK_NODE_CODE:
      return Style().Foreground(s_.code).Render(Strip(literal(n)));
    case CMARK_NODE_HTML_INLINE:
      return Strip(literal(n));
    case CMARK_NODE_EMPH:
      return Style().Italic().Render(inlines(n));
    case CMARK_NODE_STRONG:
      return Style().Bold().Render(inlines(n));
    case CMARK_NODE_LINK: {
      std::string text = inlines(n);
      const char* url = cmark_node_get_url(n);
      std::string u = url ? Strip(url) : "";
      std::string out = Style().Underline().Foreground(s_.link).Render(text);
      if (!u.empty() && Strip(text) != u && "mailto:" + Strip(text) != u) {
        out += " " + Style().Foreground(s_.muted).Render("(" + u + ")");
      }
      return out;
    }
    case CMARK_NODE_IMAGE: {
      const char* url = cmark_node_get_url(n);
      return Style().Foreground(s_.muted).Render("[image: " + Strip(inlines(n)) + "] (" + (url ? Strip(url) : "") + ")");
    }
    default:
      break;
  }
  if (typeName(n) == "strikethrough") return Style().Strikethrough().Render(inlines(n));
  return inlines(n);
}

struct ParserDeleter {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};

}  // namespace

std::string RenderMarkdown(std::string_view markdown, int width, const MarkdownStyle& style) {
  static std::once_flag once;
  std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
  width = std::max(width, 1);
  std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
  for (const char* ext : {"table", "strikethrough", "autolink", "tasklist"}) {
    if (cmark_syntax_extension* e = cmark_find_syntax_extension(ext)) cmark_parser_attach_syntax_extension(parser.get(), e);
  }
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  std::unique_ptr<cmark_node, NodeDeleter> doc(cmark_parser_finish(parser.get()));
  if (!doc) return Strip(markdown);
  MdRenderer r(style);
  return JoinLines(r.Blocks(doc.get(), width));
}

}  // namespace mivra::term
