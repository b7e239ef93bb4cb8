#pragma once
// The full-screen frame: its geometry, and the composition of the pieces the
// session renders (transcript viewport, footer, queued inputs, input area,
// status panel) into exactly height lines of exactly width cells, with the
// copy hint, a palette and the open dialogs drawn over it. Pure: the session
// renders each piece from its state and passes the results in.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/line_memo.h"
#include "term/style.h"
#include "term/view.h"
#include "tui/scrollbar.h"

namespace mivra::tui {

// Below this size only a short notice is shown.
inline constexpr int kFrameMinWidth = 30;
inline constexpr int kFrameMinHeight = 7;

struct FrameGeometry {
  bool tooSmall = false;   // below 30 x 7 cells
  int panelWidth = 0;      // 0 when the panel is hidden
  int chatWidth = 1;       // left of the divider column
  int viewportHeight = 1;  // the chat viewport's height
};

// The geometry of a width x height terminal. Computed also when it is too
// small, so that the widgets keep a sane size.
FrameGeometry layout(int width, int height, bool hideStatusPanel);

// Queued lines shown (at most max(height - 6, 0)) and transcript rows drawn.
int queuedRowsShown(int queuedLines, int height);
int transcriptRowsShown(int queuedRows, int height);

// Exactly height lines, each exactly width cells (padded, or cut without
// breaking escape sequences).
std::string normalizeFrame(std::string_view frame, int width, int height);

// The copy hint's text and the mouse cell it belongs to.
struct CopyHint {
  std::string text;  // "" when none is shown
  int x = 0;
  int y = 0;
};

// What one frame is made of; every piece is rendered by the session.
struct FrameInput {
  int width = 0;
  int height = 0;
  bool hideStatusPanel = false;
  std::string viewport;               // the chat viewport's rows
  ScrollState scroll;                 // the chat viewport's scrolling state
  std::string footer;                 // the status footer line
  std::vector<std::string> queued;    // queued-input lines at the chat width
  std::string input;                  // the input area's rows, selection drawn
  std::optional<term::CursorPos> inputCursor;  // within input, when focused
  term::CursorStyle inputCursorStyle;          // the input's cursor shape and colour
  std::string panel;                  // the status panel's content
  CopyHint copyHint;
  std::string palette;                // command or file palette; "" when none
  int paletteRows = 0;                // its number of entries
  std::vector<std::string> dialogs;   // open dialog blocks, lowest first
  bool hideCursor = false;            // a dialog, approval or question shows, or blink off
  bool mouseReporting = true;         // false hands the mouse to the terminal
};

// What one frame keeps for the next, so that a frame measures and cuts only
// the rows that changed: lines padded to the chat width and rows fitted to
// the terminal's width, by their text, the status panel's rows, the
// prompted input and the divider's glyphs, with what they were drawn from.
// Owned by the event-loop thread.
struct FrameCache {
  // A piece of a row as the frame's fitting leaves it, when that can be
  // told from the piece alone.
  struct Piece {
    int width = 0;
    bool tabs = false;  // tab stops depend on where the piece starts
    std::string fitted;  // with tabs expanded and broken sequences dropped
  };
  // A glyph and the style it was rendered with.
  struct Glyph {
    term::Style style;
    std::string text;
    Piece piece;
    bool sealed = false;  // bounded by escape sequences
    bool drawn = false;
    uint64_t version = 0;  // counts the renderings
  };
  term::LineMemo<> chatLines;
  // The left column's lines, by their text before padding to the chat width.
  term::LineMemo<Piece> leftRows;
  term::LineMemo<> frameRows;
  std::string panel;
  int panelWidth = -1;
  int panelHeight = -1;
  std::vector<std::string> panelRows;
  std::vector<Piece> panelPieces;  // of panelRows
  uint64_t panelVersion = 0;       // counts the changes of panelRows
  Glyph track, thumb, prompt;
  std::string input;     // the input area's rows
  std::string prompted;  // and with the prompt, when prompt.drawn
  std::string blank;     // a blank line of the chat width
  // Each row's divider and panel pieces, and what they were made from.
  std::vector<Piece> right;
  std::array<uint64_t, 7> rightKey{};
  // Reused each frame: the lines of the viewport and the left column.
  std::vector<std::string_view> transcript, left;
  size_t frameBytes = 0;  // of the last frame's content
};

// The view record of one frame: the content, alternate screen, the mouse
// mode and the input cursor moved to its place on the screen, in its style.
// With a cache, the same frame at a cost that follows what changed since
// the frame composed last with it; without one, every row is fitted whole,
// the plain way the cached frames must agree with.
term::View composeFrame(const FrameInput& in);
term::View composeFrame(const FrameInput& in, FrameCache& cache);

}  // namespace mivra::tui
