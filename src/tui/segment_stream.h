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

class markdownSegmentStream : public segmentRenderState {
 public:
  // renderSegment(kind, raw, width, renderMarkdown). raw must begin with the
  // raw text of the last call, as a transcript segment only grows; another
  // width or theme starts again.
  std::string Render(std::string_view kind, std::string_view raw, int width) {
    std::string rest = RenderRest(kind, raw, width);
    return post_ + rest;
  }
  // The same as Kept() followed by the returned text, at a cost that follows
  // what was added since the last call. Kept() only grows while raw grows at
  // one width and theme.
  std::string RenderRest(std::string_view kind, std::string_view raw, int width);
  const std::string& Kept() const { return post_; }

 private:
  void reset(int width, bool dark);
  std::string finishedLines(std::string_view kind, std::string_view lines) const;

  int width_ = 0;
  bool dark_ = true;
  size_t rawDone_ = 0;     // raw bytes, whole lines, already in pre_
  std::string pre_;        // the Markdown that renderMarkdown parses for them
  term::MarkdownStream md_;
  size_t outDone_ = 0;     // rendered bytes, whole lines, already in post_
  std::string post_;       // their finished lines, each with its line feed
  std::string standIn_;    // the backslash's stand-in (backslashStandIn of raw)
  size_t standInSeen_ = 0; // raw bytes known not to hold standIn_
};

// Whether segments of kind are drawn as Markdown.
bool markdownKind(std::string_view kind);

}  // namespace mivra::tui
