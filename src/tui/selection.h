#pragma once
// Mouse selections over rendered text: the reverse-video highlight and the
// plain text of a range, and where the copied text goes. Ends are cells:
// `line` indexes the text's lines, `col` a terminal cell of that line. The
// range runs from the earlier end through the later one, both included;
// lines between them are covered across the whole width.

#include <string>
#include <string_view>

#include "term/clipboard.h"
#include "term/cmd.h"
#include "tui/session_model.h"

namespace mivra::tui {

std::string applySelectionHighlight(std::string_view text, cellPos a, cellPos b, int width);

// The range's text without styling, one line per covered line; a line taken
// from column 0 loses a leading quote bar, every line its trailing spaces. A
// row that carries a soft-break mark (term/wrap.h) goes on into the next
// row, which is appended to it without its bar and indentation (after a space
// when the break swallowed one), so a wrapped line comes back whole.
std::string extractSelectionText(std::string_view text, cellPos a, cellPos b, int width);

// SSH_TTY or SSH_CONNECTION is set: the native clipboard is on another machine.
bool isSSHSession();

// Puts text on the clipboard: through the terminal (OSC 52) over SSH or when
// the native write fails, else natively at once (no command then).
term::Cmd clipboardWriteCmd(const std::string& text,
                            const std::function<base::Status(const std::string&)>& writeNative);

// Delivers copyHintClearMsg after the hint's lifetime.
term::Cmd clearCopyHintCmd();

}  // namespace mivra::tui
