#pragma once
// The inline content of one Markdown block (emphasis, links, code spans, …)
// as styled text. Internal to the Markdown renderer.

#include <string>

#include "term/markdown.h"

struct cmark_node;

namespace mivra::term::md {

// The inlines under parent rendered as one styled string; hard line breaks
// become line feeds. Text is stripped of control sequences. Time and output
// are linear in the inlines however deeply they nest: styles are written only
// where they change, never re-applied to text already written.
std::string RenderInlines(cmark_node* parent, const MarkdownStyle& style);

}  // namespace mivra::term::md
