#pragma once
// What the chat viewport shows: the transcript rendered segment by segment,
// followed by the live pieces drawn under it (the running plan, an image
// pull's progress, the model's question card). Event-loop thread only.

#include <string>
#include <string_view>

#include "term/viewport.h"
#include "tui/plan_view.h"
#include "tui/segment_render.h"
#include "tui/transcript.h"

namespace mivra::tui {

// Markdown for the transcript at width cells in the current theme's colours:
// control sequences removed, a backslash before a period kept, one trailing
// line feed dropped. A width of zero or less, or "", gives text unchanged.
std::string renderMarkdown(std::string_view text, int width);
// The same with wrapping's soft-break marks (term/wrap.h), for a copy.
std::string renderMarkdownMarked(std::string_view text, int width);

// renderMarkdown's own steps around the Markdown renderer, for the streamed
// form of it: the text parsed for stripped text, and the rendering shown
// for the renderer's output, with standIn taking the place of the backslash
// of "\." in between ("" leaves both unchanged). Both work line by line.
std::string markdownInput(std::string_view stripped, std::string_view standIn);
std::string markdownOutput(std::string rendered, std::string_view standIn);

// A character for markdownInput that text does not hold: the first
// private-use character from U+E100 on that is not in it ("" when every one
// is), so no character of the text is ever taken for it. (The Markdown
// renderer's own stand-ins lie below U+E100.)
std::string backslashStandIn(std::string_view text);

// The session fields drawn under the transcript. Pointers refer to the
// session state and live for one call.
struct ChatExtras {
  const planState* plan = nullptr;
  bool streaming = false;     // a turn runs
  Clock::time_point now{};    // the plan's clock
  std::string pullLine;       // an image pull's progress; "" when none runs
  std::string askCard;        // the waiting question's card; "" when none
};

// The whole chat content at width: the log through renderSegment with
// markdown (when markdown is empty, renderMarkdown, with the closed blocks
// of a growing Markdown segment kept from one call to the next), then the unfinished plan of a running turn indented by two
// spaces, the pull line and the question card, each after a line feed.
std::string renderChatBaseContent(chatLog& log, int width, const ChatExtras& extras, const MarkdownFn& markdown);

// The transcript's segments as renderChatBaseContent draws them at width,
// rendered afresh (no cached rendering is used or kept) with the soft-break
// marks of term/wrap.h: the text a selection is copied from.
std::string renderChatCopyContent(const chatLog& log, int width);

// The pieces drawn under the transcript (plan, pull line, question card),
// each after a line feed; "" when there are none.
std::string renderChatExtras(const ChatExtras& extras);

// Sets the viewport's content; a view that was at the bottom follows the new
// end, one scrolled up stays where it is.
void setViewportKeepingBottom(term::Viewport& viewport, std::string_view content);

}  // namespace mivra::tui
