#pragma once
// Turns successive views into the bytes that update the screen: only lines
// that changed are written, each frame is one synchronized update (DEC 2026),
// and terminal modes (alternate screen, mouse reporting, cursor) follow what
// each view asks for. Owned by the event-loop thread; pure, so tests compare
// its output directly.

#include <optional>
#include <string>
#include <vector>

#include "term/view.h"

namespace mivra::term {

class Renderer {
 public:
  Renderer(int width, int height) : width_(width), height_(height) {}

  // A new terminal size; the next frame is drawn in full.
  void Resize(int width, int height);
  // The next frame clears the screen and is drawn in full.
  void Repaint() { repaint_ = true; }
  // The terminal lost every mode this renderer set (a stop handed it to the
  // shell, which got it back as it was): the next frame sets them again and
  // is drawn in full.
  void Reenter() {
    alt_screen_ = false;
    mouse_ = MouseMode::kNone;
    cursor_known_ = false;
    cursor_style_ = CursorStyle{};
    repaint_ = true;
  }

  // The bytes that turn the previous frame into this one; "" when the screen
  // already shows it.
  std::string Render(const View& view);

  // Bytes for the start of a session (bracketed paste on) and for its end
  // (every mode this renderer switched on is switched off again, and the
  // cursor gets the terminal's own shape and colour back).
  static std::string Setup();
  std::string Teardown() const;

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  std::string modeChanges(const View& view);

  int width_;
  int height_;
  bool repaint_ = true;
  bool alt_screen_ = false;
  MouseMode mouse_ = MouseMode::kNone;
  std::optional<CursorPos> cursor_;
  bool cursor_known_ = false;
  CursorStyle cursor_style_;  // as last asked of the terminal
  std::vector<std::string> lines_;
};

}  // namespace mivra::term
