#include "tui/chat_content.h"

#include "base/text.h"
#include "term/ansi.h"
#include "term/markdown.h"
#include "tui/styles.h"

namespace mivra::tui {
namespace {

// Stands in for the backslash of "\." while Markdown is parsed, which would
// otherwise eat it as an escape.
constexpr std::string_view kBackslashStandIn = "\uE000";

}  // namespace

std::string renderMarkdown(std::string_view text, int width) {
  if (width <= 0 || text.empty()) return std::string(text);
  const std::string stripped = term::Strip(text);
  const std::string guarded = base::ReplaceAll(stripped, "\\.", std::string(kBackslashStandIn) + ".");
  const term::MarkdownStyle style = theme().dark() ? term::MarkdownStyle::Dark() : term::MarkdownStyle::Light();
  std::string out = base::ReplaceAll(term::RenderMarkdown(guarded, width, style), kBackslashStandIn, "\\");
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string renderChatBaseContent(chatLog& log, int width, const ChatExtras& extras, const MarkdownFn& markdown) {
  std::string out = log.Render(width, [&markdown](std::string_view raw, std::string_view kind, int w) {
    return renderSegment(kind, raw, w, markdown);
  });
  if (extras.plan && extras.streaming && !extras.plan->allFinished()) {
    out += "\n" + indentBlock(renderPlanForChat(extras.plan, extras.now), "  ");
  }
  if (!extras.pullLine.empty()) out += "\n" + extras.pullLine;
  if (!extras.askCard.empty()) out += "\n" + extras.askCard;
  return out;
}

void setViewportKeepingBottom(term::Viewport& viewport, std::string_view content) {
  const bool atBottom = viewport.YOffset() >= viewport.MaxYOffset();
  viewport.SetContent(content);
  if (atBottom) viewport.GotoBottom();
}

}  // namespace mivra::tui
