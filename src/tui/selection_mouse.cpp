// Mouse selection inside the session: pressing, dragging and releasing over
// the transcript or the input box, and copying what was selected.

#include <algorithm>

#include "term/ansi.h"
#include "term/layout.h"
#include "term/width.h"
#include "tui/chat_content.h"
#include "tui/footer.h"
#include "tui/frame_layout.h"
#include "tui/selection.h"
#include "tui/session_model.h"
#include "tui/texts.h"

namespace mivra::tui {

namespace {

int queuedRows(const model& m) {
  return queuedRowsShown(static_cast<int>(queuedDisplayLines(m.queuedInput, m.chatWidth()).size()),
                         static_cast<int>(m.height));
}

std::string trimmedRight(const std::string& line) {
  std::string s = term::Strip(line);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

}  // namespace

// The frame shows the viewport's last rows only; queued inputs take the rest.
int model::transcriptRowsDrawn() const { return transcriptRowsShown(queuedRows(*this), static_cast<int>(height)); }

int model::inputTextTopY() const { return queuedRows(*this) + transcriptRowsDrawn() + 2; }

// Maps a screen position to a cell of the input as drawn, not to an index into its value.
// Positions outside the text are pulled to its nearest row and column, so a drag may leave the box
// and still give a usable end.
std::optional<cellPos> model::inputCellAt(int x, int y) const {
  const int w = chatWidth();
  if (w - 2 < 1) return std::nullopt;
  const std::vector<std::string> lines = term::SplitLines(input.View());
  if (lines.empty()) return std::nullopt;
  // Blank rows after the last text are left out, so a press below the text lands on its last row.
  int lastText = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!trimmedRight(lines[i]).empty()) lastText = static_cast<int>(i);
  }
  const int row = std::clamp(y - inputTextTopY(), 0, lastText);
  const int lineCells = term::StringWidth(trimmedRight(lines[static_cast<size_t>(row)]));
  // The column may be one past the text: at width 80, x = 50 on a line of 5 cells gives 5. The
  // upper limit is 77, the last column of a view 78 cells wide.
  const int col = std::max(std::min({x - 2, lineCells, w - 3}), 0);
  return cellPos{col, row};
}

std::string model::inputSelectionText() const {
  const int w = chatWidth();
  if (!inputSelecting || w - 2 < 1) return "";
  return extractSelectionText(input.View(), inputSelAnchor, inputSelEnd, w - 2);
}

std::string model::inputView() const {
  const int w = chatWidth();
  if (!inputSelecting || w - 2 < 1) return input.View();
  return applySelectionHighlight(input.View(), inputSelAnchor, inputSelEnd, w - 2);
}

// The ends are line numbers in the content the viewport scrolls over, so the text built here must
// break into the same rows at this width, or the copy would come from other lines than those
// highlighted.
std::string model::collectSelectionText() {
  const int w = chatViewport.Width();
  return extractSelectionText(renderChatCopyContent(*chatContent, w) + chatExtrasText(), selAnchor, selEnd, w);
}

term::Cmd model::clipboardWrite(const std::string& text) { return clipboardWriteCmd(text, svc_.writeClipboardText); }

// An empty command means nothing was selected, as after a press without a drag, where both ends
// are the same cell. The clipboard and the hint are then left alone.
term::Cmd model::copySelection() {
  const std::string text = collectSelectionText();
  if (text.empty()) return {};
  copyHint = T("copy.done");
  return term::Batch({clipboardWrite(text), clearCopyHintCmd()});
}

term::Cmd model::selectionPress(int x, int y) {
  const int rows = transcriptRowsDrawn();
  if (inInputArea(x, y)) {
    inputSelecting = false;
    // Both ends start on the pressed cell; the selection becomes active only once a motion moves
    // the end away.
    if (auto cell = inputCellAt(x, y)) inputSelAnchor = inputSelEnd = *cell;
    inputDragging = true;
    inputDragStartX = x;
    inputDragStartY = y;
    selecting = false;
    refreshViewport();
  } else if (x >= 0 && x < chatWidth() && y >= 0 && y < rows) {
    selAnchor = selEnd = cellPos{x, y + chatViewport.Height() - rows + chatViewport.YOffset()};
    selecting = true;
    refreshViewport();
  } else if (selecting) {
    selecting = false;
    refreshViewport();
  }
  return {};
}

void model::selectionMotion(int x, int y) {
  if (inputDragging) {
    auto cell = inputCellAt(x, y);
    if (cell && !input.Value().empty()) {
      inputSelEnd = *cell;
      // Dragging back to the starting cell switches the selection off again, and releasing there
      // copies nothing.
      inputSelecting = !(inputSelEnd == inputSelAnchor);
    }
    return;
  }
  if (!selecting) return;
  const int rows = transcriptRowsDrawn();
  bool scrolled = false;
  // Each motion event beyond an edge scrolls by one line. This comes before the end is computed,
  // which depends on the new offset.
  if (y < 0 && !chatViewport.AtTop()) {
    chatViewport.LineUp(1);
    scrolled = true;
  } else if (y >= rows && !chatViewport.AtBottom()) {
    chatViewport.LineDown(1);
    scrolled = true;
  }
  const cellPos end{std::clamp(x, 0, chatWidth() - 1),
                    std::clamp(y, 0, rows - 1) + chatViewport.Height() - rows + chatViewport.YOffset()};
  // After a scroll the viewport is refreshed even if the end is the same cell.
  if (end == selEnd && !scrolled) return;
  selEnd = end;
  refreshViewport();
}

term::Cmd model::selectionRelease(int x, int y) {
  if (inputDragging) {
    inputDragging = false;
    const std::string text = inputSelectionText();
    if (text.empty()) return {};
    copyHint = T("copy.done");
    copyHintX = x;
    copyHintY = y;
    return term::Batch({clipboardWrite(text), clearCopyHintCmd()});
  }
  if (!selecting) return {};
  term::Cmd cmd = copySelection();
  // The hint moves to the pointer only when something was copied.
  if (cmd) {
    copyHintX = x;
    copyHintY = y;
  }
  return cmd;
}

}  // namespace mivra::tui
