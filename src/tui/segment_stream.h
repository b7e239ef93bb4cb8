#pragma once
// A Markdown transcript segment ("assistant", "system") drawn while it grows
// at its end, at a cost that follows what was added: the same text as
// renderSegment with renderMarkdown, but the lines that can no longer change
// are prepared, rendered and finished once and kept. Owned by the
// event-loop thread, one per segment.

#include <string>
#include <string_view>

#include "term/markdown_stream.h"
#include "tui/transcript.h"

namespace mivra::tui {

// A segment drawn while it grows at its end, keeping the lines that can no
// longer change.
class growingSegmentStream : public segmentRenderState {
 public:
  // renderSegment(kind, raw, width, renderMarkdown). raw must begin with the
  // raw text of the last call, as a transcript segment only grows; another
  // width or theme starts again.
  std::string Render(std::string_view kind, std::string_view raw, int width) {
    std::string rest = RenderRest(kind, raw, width);
    return Kept() + rest;
  }
  // The same as Kept() followed by the returned text, at a cost that follows
  // what was added since the last call. Kept() only grows while raw grows at
  // one width and theme.
  virtual std::string RenderRest(std::string_view kind, std::string_view raw, int width) = 0;
  virtual const std::string& Kept() const = 0;
};

class markdownSegmentStream : public growingSegmentStream {
 public:
  std::string RenderRest(std::string_view kind, std::string_view raw, int width) override;
  const std::string& Kept() const override { return post_; }

 private:
  void reset(int width, bool dark);
  std::string finishedLines(std::string_view kind, std::string_view lines) const;

  int width_ = 0;
  bool dark_ = true;
  void dropClosedText();

  size_t rawDone_ = 0;     // raw bytes, whole lines, already in pre_
  size_t rawSearched_ = 0; // raw bytes searched for line feeds
  // The Markdown that renderMarkdown parses for them, from preBase_ (its
  // first preLines_ bytes), then for the line still arriving.
  std::string pre_;
  size_t preBase_ = 0;     // bytes let go: the closed blocks' (no more than KeptLength)
  size_t preLines_ = 0;
  term::MarkdownStream md_;
  size_t outDone_ = 0;     // rendered bytes, whole lines, already in post_
  std::string post_;       // their finished lines, each with its line feed
  std::string standIn_;    // the backslash's stand-in (backslashStandIn of raw)
  size_t standInSeen_ = 0; // raw bytes known not to hold standIn_
  // The line still arriving (from rawDone_), prepared, after the whole
  // lines in pre_; its bytes up to lineEnd_ are prepared once, in the
  // linePrepared_ bytes of pre_ after preLines_.
  void appendOpenLine(std::string_view raw);
  size_t lineFrom_ = 0;
  size_t lineEnd_ = 0;
  size_t linePrepared_ = 0;
};

// A "thinking" segment: each line of its text is drawn on its own (wrapped,
// dimmed, padded), so the whole lines are drawn once and kept, and only the
// line still arriving is drawn again.
class thinkingSegmentStream : public growingSegmentStream {
 public:
  std::string RenderRest(std::string_view kind, std::string_view raw, int width) override;
  const std::string& Kept() const override { return kept_; }

 private:
  int width_ = 0;
  bool dark_ = true;
  size_t rawDone_ = 0;  // raw bytes, whole lines, drawn in kept_
  std::string kept_;    // their rows, each with its line feed
};

// Whether segments of kind are drawn as Markdown.
bool markdownKind(std::string_view kind);

}  // namespace mivra::tui
