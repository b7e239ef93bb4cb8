#include "tui/chat_content.h"

#include "base/text.h"
#include "base/utf8.h"
#include "term/ansi.h"
#include "term/markdown.h"
#include "tui/segment_stream.h"
#include "tui/styles.h"

namespace mivra::tui {
namespace {

// Stands in for the backslash of "\." while Markdown is parsed, which would
// otherwise eat it as an escape: the first private-use character from here
// on that the text does not hold, so that no character of the text is ever
// taken for it. (The Markdown renderer's own stand-ins lie below this one.)
constexpr char32_t kFirstStandIn = 0xE100;
constexpr char32_t kLastStandIn = 0xF8FF;

}  // namespace

// Tries the code points in order and searches for the UTF-8 bytes of each; text without
// private-use characters gets the first one, U+E100.
std::string backslashStandIn(std::string_view text) {
  for (char32_t cp = kFirstStandIn; cp <= kLastStandIn; ++cp) {
    std::string candidate;
    base::AppendRune(candidate, cp);
    if (text.find(candidate) == std::string_view::npos) return candidate;
  }
  return "";  // every one is taken: the backslashes go to the parser as they are
}

std::string markdownInput(std::string_view stripped, std::string_view standIn) {
  if (standIn.empty()) return std::string(stripped);
  return base::ReplaceAll(stripped, "\\.", std::string(standIn) + ".");
}

std::string markdownOutput(std::string rendered, std::string_view standIn) {
  if (standIn.empty() || rendered.find(standIn) == std::string::npos) return rendered;
  return base::ReplaceAll(rendered, standIn, "\\");
}

namespace {

std::string markdownAt(std::string_view text, int width, bool markBreaks) {
  if (width <= 0 || text.empty()) return std::string(text);
  const std::string stripped = term::Strip(text);
  // The scan for a free character runs only when there is an escaped period to protect. It looks
  // at the stripped text because that is what the parser receives.
  const std::string standIn = stripped.find("\\.") == std::string::npos ? "" : backslashStandIn(stripped);
  term::MarkdownStyle style = theme().dark() ? term::MarkdownStyle::Dark() : term::MarkdownStyle::Light();
  style.mark_breaks = markBreaks;
  std::string out = markdownOutput(term::RenderMarkdown(markdownInput(stripped, standIn), width, style), standIn);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

std::string renderMarkdown(std::string_view text, int width) { return markdownAt(text, width, false); }

std::string renderMarkdownMarked(std::string_view text, int width) { return markdownAt(text, width, true); }

std::string renderChatBaseContent(chatLog& log, int width, const ChatExtras& extras, const MarkdownFn& markdown) {
  // The log hands in a state slot for each segment. The casts below are unchecked, so a slot
  // filled for one kind must not come back with a kind that takes the other branch.
  std::string out = log.Render(width, [&markdown](std::string_view raw, std::string_view kind, int w,
                                                 std::shared_ptr<segmentRenderState>& state) {
    // A caller's own Markdown function bypasses the slot, so nothing is carried over between calls
    // on this path.
    if (markdown) return renderSegment(kind, raw, w, markdown);
    if (kind == "thinking") {
      if (!state) state = std::make_shared<thinkingSegmentStream>();
      return static_cast<thinkingSegmentStream&>(*state).Render(kind, raw, w);
    }
    if (!markdownKind(kind)) return renderSegment(kind, raw, w, renderMarkdown);
    if (!state) state = std::make_shared<markdownSegmentStream>();
    return static_cast<markdownSegmentStream&>(*state).Render(kind, raw, w);
  });
  out += renderChatExtras(extras);
  return out;
}

std::string renderChatCopyContent(const chatLog& log, int width) {
  if (width <= 0) return "";
  std::string out;
  bool first = true;
  for (const chatSegment& s : log.Segments()) {
    if (!first) out += "\n\n";
    first = false;
    out += renderSegment(s.kind, s.raw, width, renderMarkdownMarked, true);
  }
  return out;
}

std::string renderChatExtras(const ChatExtras& extras) {
  std::string out;
  // The three tests keep the plan out once the turn has ended or all its steps are finished; the
  // null test has to come first.
  if (extras.plan && extras.streaming && !extras.plan->allFinished()) {
    out += "\n" + indentBlock(renderPlanForChat(extras.plan, extras.now), "  ");
  }
  if (!extras.pullLine.empty()) out += "\n" + extras.pullLine;
  if (!extras.askCard.empty()) out += "\n" + extras.askCard;
  return out;
}

void setViewportKeepingBottom(term::Viewport& viewport, std::string_view content) {
  // The position is read before SetContent, since new content can move MaxYOffset and a view that
  // was at the end would then no longer count as being there.
  const bool atBottom = viewport.YOffset() >= viewport.MaxYOffset();
  viewport.SetContent(content);
  if (atBottom) viewport.GotoBottom();
}

}  // namespace mivra::tui
