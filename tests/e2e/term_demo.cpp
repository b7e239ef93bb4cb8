// A small interactive program on the terminal toolkit, driven inside tmux by
// term_demo_test.cpp: a scrolling log above a text area.
//
// Screen, top to bottom: a status line, the log (a viewport), a rule, and the
// text area. Enter moves the text area's text into the log; the mouse wheel
// scrolls the log; Ctrl+C quits. The status line reports what the test needs
// to know the program has seen: the window size, the log's offset and the
// number of pastes.

#include <cstdio>
#include <string>
#include <vector>

#include "term/color.h"
#include "term/cut.h"
#include "term/layout.h"
#include "term/program.h"
#include "term/style.h"
#include "term/textarea.h"
#include "term/viewport.h"

namespace mivra::term {
namespace {

constexpr int kInputHeight = 3;
constexpr int kInitialLines = 60;

class DemoModel : public Model {
 public:
  DemoModel() {
    for (int i = 1; i <= kInitialLines; ++i) log_.push_back("line " + std::to_string(i));
    input_.placeholder = "type here";
    input_.Focus();
  }

  Cmd Init() override { return {}; }

  Cmd Update(const Msg& msg) override {
    if (const auto* ws = std::any_cast<WindowSizeMsg>(&msg)) {
      width_ = ws->width;
      height_ = ws->height;
      layout();
      return {};
    }
    if (const auto* k = std::any_cast<KeyMsg>(&msg)) {
      if (k->name == "ctrl+c") return Quit();
      if (k->name == "enter") {
        submit();
        return {};
      }
    }
    if (msg.type() == typeid(PasteMsg)) ++pastes_;
    if (const auto* m = std::any_cast<MouseMsg>(&msg)) {
      if (m->button == MouseButton::kWheelUp) view_.LineUp(3);
      if (m->button == MouseButton::kWheelDown) view_.LineDown(3);
      return {};
    }
    input_.Update(msg);
    return {};
  }

  term::View View() override {
    std::string status = "size " + std::to_string(width_) + "x" + std::to_string(height_) +
                         " top:" + std::to_string(view_.YOffset()) + " pastes:" + std::to_string(pastes_);
    std::string content = Truncate(Style().Reverse().Render(PadRight(status, width_)), width_, "…");
    content += "\n" + view_.View();
    content += "\n" + Style().Foreground(244).Render(std::string(static_cast<size_t>(width_), '-'));
    content += "\n" + input_.View();
    term::View v;
    v.content = std::move(content);
    v.alt_screen = true;
    v.mouse = MouseMode::kCellMotion;
    if (auto c = input_.Cursor()) v.cursor = CursorPos{c->x, c->y + 2 + view_.Height()};
    return v;
  }

 private:
  void layout() {
    int log_height = std::max(height_ - kInputHeight - 2, 1);
    bool at_bottom = view_.AtBottom();
    view_.SetSize(width_, log_height);
    input_.SetWidth(width_);
    input_.SetHeight(kInputHeight);
    refresh(at_bottom);
  }

  void submit() {
    std::string text = input_.Value();
    if (text.empty()) return;
    log_.push_back("> " + text);
    input_.Reset();
    refresh(true);
  }

  void refresh(bool to_bottom) {
    view_.SetContent(JoinLines(log_));
    if (to_bottom) view_.GotoBottom();
  }

  std::vector<std::string> log_;
  Viewport view_;
  TextArea input_;
  int width_ = 80, height_ = 24;
  int pastes_ = 0;
};

}  // namespace
}  // namespace mivra::term

int main() {
  using namespace mivra::term;
  SetColorProfile(ColorProfileFromEnvironment());
  DemoModel model;
  Program program(model);
  auto st = program.Run();
  if (!st.ok()) {
    std::fprintf(stderr, "term_demo: %s\n", st.error().Message().c_str());
    return 1;
  }
  return 0;
}
