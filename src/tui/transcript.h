#pragma once
// The transcript shown in the chat area: a byte-capped list of segments, each
// of one kind, with a rendering cached per segment and width so that a
// streamed token re-renders only the segment it grew. Display state only:
// never stored, never sent to the model. Owned by the event-loop thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agent/chat_message.h"

namespace mivra::tui {

// The session transcript's cap on the raw bytes it holds.
inline constexpr int64_t kChatLogMaxBytes = 32768;

// What a renderer keeps between renders of one segment while it grows (a
// streamed answer's closed Markdown blocks). It lives as long as the
// segment's text only grows, and is dropped with its cached rendering.
struct segmentRenderState {
  virtual ~segmentRenderState() = default;
};

struct chatSegment {
  std::string kind;  // "user", "assistant", "thinking", "tools" or "system"
  std::string raw;   // as appended: Markdown, or plain tool lines
  std::string ansi;  // cached rendering; empty means render again
  int ansiWidth = 0; // the width ansi was rendered for
  std::shared_ptr<segmentRenderState> state;  // the renderer's, or null
};

// Draws one segment: (raw, kind, width) -> styled text.
using SegmentRenderFn = std::function<std::string(std::string_view raw, std::string_view kind, int width)>;
// The same with the segment's render state, which the renderer may set.
using StatefulRenderFn = std::function<std::string(std::string_view raw, std::string_view kind, int width,
                                                   std::shared_ptr<segmentRenderState>& state)>;

class chatLog {
 public:
  // maxBytes of zero or less means no cap.
  explicit chatLog(int64_t maxBytes = 0) : maxBytes_(maxBytes) {}

  // A new segment of this kind holding text.
  void Open(std::string_view kind, std::string_view text);
  // Open, unless the last segment already has this kind (then text is not
  // added): consecutive pieces of one kind share a segment.
  void EnsureKind(std::string_view kind, std::string_view text);
  // "" when there is no segment.
  std::string LastKind() const;
  // text onto the end of the last segment (a new "assistant" segment when
  // there is none); "" changes nothing.
  void Append(std::string_view text);
  // The raw bytes held.
  int64_t Len() const { return totalBytes_; }
  int64_t MaxBytes() const { return maxBytes_; }
  // Every raw text joined without separator.
  std::string String() const;
  // Drops every segment; the cap stays.
  void Reset();
  // Forgets every cached rendering (a theme change).
  void InvalidateRender();
  bool EndsWithNewline() const;
  // Every segment rendered at width, a blank line between segments; only
  // segments without a rendering for this width call renderer. "" for an
  // empty log or a width of zero or less.
  std::string Render(int width, const SegmentRenderFn& renderer);
  std::string Render(int width, const StatefulRenderFn& renderer);

  const std::deque<chatSegment>& Segments() const { return segments_; }
  std::deque<chatSegment>& Segments() { return segments_; }
  // Changes with every change but text appended to the last segment.
  uint64_t Generation() const { return generation_; }

 private:
  // Drops whole segments, oldest first, until the cap holds; the newest one
  // stays even when it alone exceeds the cap.
  void trim();

  std::deque<chatSegment> segments_;
  int64_t totalBytes_ = 0;
  uint64_t generation_ = 0;
  int64_t maxBytes_;
};

// The segment kind of a role label, compared lower-cased: "you"/"user",
// "tool"/"tools", "mivra"/"assistant"; any other label is "system".
std::string chatKindForLabel(std::string_view label);

// Opens the segment for label with text: the transcript half of the
// session's appendChat, which then refreshes the viewport.
void appendChat(chatLog& log, std::string_view label, std::string_view text);

// Adds one tool-call line: onto the last segment when it is a "tools" one
// (after a line feed when it does not end in one), else as a new "tools"
// segment. The line gets its own line feed.
void appendToolCallLine(chatLog& log, std::string_view line);

// The line a failed tool call adds to the transcript: its name and at most
// 200 bytes of its output, which is stripped of control sequences first so
// that the cut can neither split a character nor leave half an escape
// sequence that would hide the rest of the line, the "…" included.
std::string failedToolLine(std::string_view name, std::string_view output);

// The transcript text of one stored message: an assistant reply without
// its topic tags; a message without text content shows its parts (texts and
// "[图片]" for images) joined by spaces.
std::string chatDisplayText(const agent::ChatMessage& message);

// Appends the segments of a stored history: users' and assistants' texts,
// and every tool call but "Todo" as a tools line. Tool results are not
// shown.
void rebuildChatFromHistory(chatLog& log, const std::vector<agent::ChatMessage>& history);

// "Current mode: auto, model: x" in the interface language; mode is the
// permission mode's name ("plan", "review"; anything else reads "auto").
std::string modeNotification(std::string_view mode, std::string_view modelText);

}  // namespace mivra::tui
