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

struct View {
  std::string content;
  bool alt_screen = false;
  MouseMode mouse = MouseMode::kNone;
  std::optional<CursorPos> cursor;  // shown there when set, hidden otherwise
};

}  // namespace mivra::term
