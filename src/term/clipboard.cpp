#include "term/clipboard.h"

#include <cstdlib>
#include <vector>

#include "base/process.h"
#include "term/cmd.h"

namespace mivra::term {
namespace {

// Runs argv with input on its standard input and returns its standard output.
base::Result<std::string> run(const std::vector<std::string>& argv, const std::string& input) {
  base::SpawnOptions opts;
  opts.argv = argv;
  opts.output = base::OutputTo::kStdout;
  auto cap = base::Capture(base::Context::Background(), std::move(opts), input);
  if (!cap.ok()) return base::Wrap(argv[0], cap.error());
  if (!cap->status.ok()) return base::Wrap(argv[0], cap->status.error());
  return std::move(cap->out);
}

class ToolClipboard : public Clipboard {
 public:
  ToolClipboard(std::vector<std::string> read_text, std::vector<std::string> read_png,
                std::vector<std::string> write_text)
      : read_text_(std::move(read_text)), read_png_(std::move(read_png)), write_text_(std::move(write_text)) {}
  base::Result<std::string> ReadText() override { return run(read_text_, ""); }
  base::Result<std::string> ReadImagePNG() override {
    auto png = run(read_png_, "");
    if (png.ok() && png->rfind("\x89PNG", 0) != 0) return base::Error("clipboard does not contain image data");
    return png;
  }
  base::Status WriteText(const std::string& text) override {
    auto r = run(write_text_, text);
    if (!r.ok()) return r.error();
    return base::Ok();
  }

 private:
  std::vector<std::string> read_text_, read_png_, write_text_;
};

class Osc52Clipboard : public Clipboard {
 public:
  explicit Osc52Clipboard(std::function<void(const std::string&)> w) : write_(std::move(w)) {}
  base::Result<std::string> ReadText() override { return base::Error("terminal clipboard cannot be read"); }
  base::Result<std::string> ReadImagePNG() override { return base::Error("terminal clipboard cannot be read"); }
  base::Status WriteText(const std::string& text) override {
    write_(Osc52(text));
    return base::Ok();
  }

 private:
  std::function<void(const std::string&)> write_;
};

}  // namespace

std::unique_ptr<Clipboard> NewOsc52Clipboard(std::function<void(const std::string&)> write_bytes) {
  return std::make_unique<Osc52Clipboard>(std::move(write_bytes));
}

std::unique_ptr<Clipboard> NewSystemClipboard() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland && base::LookPath("wl-copy").ok() && base::LookPath("wl-paste").ok()) {
    return std::make_unique<ToolClipboard>(std::vector<std::string>{"wl-paste", "--no-newline"},
                                           std::vector<std::string>{"wl-paste", "--type", "image/png"},
                                           std::vector<std::string>{"wl-copy"});
  }
  const char* display = std::getenv("DISPLAY");
  if (display && *display && base::LookPath("xclip").ok()) {
    return std::make_unique<ToolClipboard>(
        std::vector<std::string>{"xclip", "-selection", "clipboard", "-o"},
        std::vector<std::string>{"xclip", "-selection", "clipboard", "-t", "image/png", "-o"},
        std::vector<std::string>{"xclip", "-selection", "clipboard", "-i"});
  }
  return nullptr;
}

base::Result<std::string> FakeClipboard::ReadText() {
  if (fail) return base::Error("fake clipboard failure");
  return text;
}

base::Result<std::string> FakeClipboard::ReadImagePNG() {
  if (fail) return base::Error("fake clipboard failure");
  if (png.empty()) return base::Error("clipboard does not contain image data");
  return png;
}

base::Status FakeClipboard::WriteText(const std::string& t) {
  if (fail) return base::Error("fake clipboard failure");
  text = t;
  return base::Ok();
}

}  // namespace mivra::term
