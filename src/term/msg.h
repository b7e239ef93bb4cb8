#pragma once
// Messages of the terminal event loop. A message is any copyable value in a
// std::any; the loop's own events are the types below.

#include <any>
#include <string>

namespace mivra::term {

using Msg = std::any;

// A key press. name is the key's textual name: "enter", "esc", "ctrl+c",
// "shift+tab", "pgup", "f2", "alt+x", or the typed text itself ("a", "中").
// text is what the key types ("" for keys that type nothing; " " for space).
struct KeyMsg {
  std::string name;
  std::string text;
  bool alt = false;
  const std::string& String() const { return name; }
};

// A bracketed paste; the text may be empty.
struct PasteMsg {
  std::string text;
};

enum class MouseButton { kNone, kLeft, kMiddle, kRight, kWheelUp, kWheelDown, kWheelLeft, kWheelRight };
enum class MouseAction { kPress, kRelease, kMotion };

// A mouse event at a cell (0-based column x and row y). Wheel turns arrive
// as presses of the wheel buttons.
struct MouseMsg {
  int x = 0;
  int y = 0;
  MouseButton button = MouseButton::kNone;
  MouseAction action = MouseAction::kPress;
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
  bool IsWheel() const {
    return button == MouseButton::kWheelUp || button == MouseButton::kWheelDown ||
           button == MouseButton::kWheelLeft || button == MouseButton::kWheelRight;
  }
};

struct WindowSizeMsg {
  int width = 0;
  int height = 0;
};

// The terminal's answer to the background-colour query, 8 bits per channel.
struct BackgroundColorMsg {
  int r = 0;
  int g = 0;
  int b = 0;
  bool IsDark() const { return (299 * r + 587 * g + 114 * b) / 1000 < 128; }
};

// Ends the event loop.
struct QuitMsg {};

// The program goes on after a stop: the guard put the terminal's modes back,
// and the loop enters its screen again and redraws it whole.
struct ResumeMsg {};

}  // namespace mivra::term
