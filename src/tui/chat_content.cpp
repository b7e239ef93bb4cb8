#include "tui/chat_content.h"

#include "base/text.h"
#include "term/ansi.h"
#include "term/markdown.h"
#include "tui/segment_stream.h"
#include "tui/styles.h"

namespace mivra::tui {
namespace {

// Stands in for the backslash of "\." while Markdown is parsed, which would
// otherwise eat it as an escape.
constexpr std::string_view kBackslashStandIn = "\uE000";

}  // namespace

std::string markdownInput(std::string_view stripped) {
  return base::ReplaceAll(stripped, "\\.", std::string(kBackslashStandIn) + ".");
}

std::string markdownOutput(std::string rendered) {
  if (rendered.find(kBackslashStandIn) == std::string::npos) return rendered;
  return base::ReplaceAll(rendered, kBackslashStandIn, "\\");
}

std::string renderMarkdown(std::string_view text, int width) {
  if (width <= 0 || text.empty()) return std::string(text);
  const std::string guarded = markdownInput(term::Strip(text));
  const term::MarkdownStyle style = theme().dark() ? term::MarkdownStyle::Dark() : term::MarkdownStyle::Light();
  std::string out = markdownOutput(term::RenderMarkdown(guarded, width, style));
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string renderChatBaseContent(chatLog& log, int width, const ChatExtras& extras, const MarkdownFn& markdown) {
  std::string out = log.Render(width, [&markdown](std::string_view raw, std::string_view kind, int w,
                                                 std::shared_ptr<segmentRenderState>& state) {
    if (markdown) return renderSegment(kind, raw, w, markdown);
    if (!markdownKind(kind)) return renderSegment(kind, raw, w, renderMarkdown);
    if (!state) state = std::make_shared<markdownSegmentStream>();
    return static_cast<markdownSegmentStream&>(*state).Render(kind, raw, w);
  });
  out += renderChatExtras(extras);
  return out;
}

std::string renderChatExtras(const ChatExtras& extras) {
  std::string out;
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
