#pragma once
// What a model's View returns for every frame.

#include <optional>
#include <string>

namespace mivra::term {

enum class MouseMode {
  kNone,
  // Presses, releases, wheel, and motion while a button is held.
  kCellMotion,
};

struct CursorPos {
  int x = 0;  // column, 0-based
  int y = 0;  // row, 0-based
  bool operator==(const CursorPos&) const = default;
};

// kDefault is the shape the terminal's user chose.
enum class CursorShape { kDefault, kBlock, kUnderline, kBar };

// How the terminal draws its cursor. The default value asks for nothing
// beyond the terminal's own shape and colour.
struct CursorStyle {
  CursorShape shape = CursorShape::kDefault;
  bool blink = true;  // ignored for kDefault
  int color = -1;  // ANSI-256 colour, -1 for the terminal's own
  bool operator==(const CursorStyle&) const = default;
};

struct View {
  std::string content;
  bool alt_screen = false;
  MouseMode mouse = MouseMode::kNone;
  std::optional<CursorPos> cursor;  // shown there when set, hidden otherwise
  CursorStyle cursor_style;         // applied while the cursor is shown
};

}  // namespace mivra::term
