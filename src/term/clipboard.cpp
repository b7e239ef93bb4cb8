#include "term/clipboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "base/fd.h"
#include "base/process.h"
#include "base/text.h"
#include "term/cmd.h"

namespace mivra::term {
namespace {

// Runs argv and returns its standard output; a tool still running after
// limit is killed and the read fails, since the event loop waits for it.
base::Result<std::string> runRead(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  base::SpawnOptions opts;
  opts.argv = argv;
  opts.output = base::OutputTo::kStdout;
  auto cap = base::Capture(limit, std::move(opts));
  if (!cap.ok()) return base::Wrap(argv[0], cap.error());
  if (!cap->status.ok()) return base::Wrap(argv[0], cap->status.error());
  return std::move(cap->out);
}

// Writes input to fd; false when the deadline passed first.
base::Result<bool> writeBefore(int fd, std::string_view input, base::Clock::time_point deadline) {
  MIVRA_TRY(base::SetNonBlocking(fd));
  while (!input.empty()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - base::Clock::now());
    pollfd p{fd, POLLOUT, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) == 0) return false;
    ssize_t n = ::write(fd, input.data(), input.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return base::ErrnoError("write", errno);
    input.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Runs argv with input on its standard input and waits at most limit for it
// to exit. Its output goes to /dev/null: clipboard tools leave a process
// behind that serves the clipboard, and it would hold an output pipe open
// for as long as it lives.
base::Status runWrite(const std::vector<std::string>& argv, const std::string& input,
                      std::chrono::milliseconds limit) {
  auto deadline = base::Clock::now() + limit;
  base::SpawnOptions opts;
  opts.argv = argv;
  opts.stdin_from = base::StdinFrom::kPipe;
  opts.output = base::OutputTo::kNull;
  // What it serves must still paste after the program has left.
  opts.outlives_program = true;
  auto proc = base::Spawn(opts);
  if (!proc.ok()) return base::Wrap(argv[0], proc.error());
  base::Result<bool> wrote = [&] {
    base::UniqueFd in = proc->TakeStdin();  // closed at the end of this scope: the tool sees the end
    return writeBefore(in.Get(), input, deadline);
  }();
  std::optional<base::ExitState> state;
  if (wrote.ok() && *wrote) state = proc->WaitFor(deadline - base::Clock::now());
  if (!state) (void)proc->KillTree();
  if (!wrote.ok()) return base::Wrap(argv[0], wrote.error());
  if (!state) return base::Error(argv[0] + ": no exit within " + base::FormatDuration(limit));
  if (auto st = state->Err(); !st.ok()) return base::Wrap(argv[0], st.error());
  return base::Ok();
}

class ToolClipboard : public Clipboard {
 public:
  ToolClipboard(std::vector<std::string> read_text, std::vector<std::string> read_png,
                std::vector<std::string> write_text, std::chrono::milliseconds limit)
      : read_text_(std::move(read_text)),
        read_png_(std::move(read_png)),
        write_text_(std::move(write_text)),
        limit_(limit) {}
  base::Result<std::string> ReadText() override { return runRead(read_text_, limit_); }
  base::Result<std::string> ReadImagePNG() override {
    auto png = runRead(read_png_, limit_);
    if (png.ok() && png->rfind("\x89PNG", 0) != 0) return base::Error("clipboard does not contain image data");
    return png;
  }
  base::Status WriteText(const std::string& text) override { return runWrite(write_text_, text, limit_); }

 private:
  std::vector<std::string> read_text_, read_png_, write_text_;
  std::chrono::milliseconds limit_;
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

std::unique_ptr<Clipboard> NewSystemClipboard(std::chrono::milliseconds write_limit) {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland && base::LookPath("wl-copy").ok() && base::LookPath("wl-paste").ok()) {
    return std::make_unique<ToolClipboard>(std::vector<std::string>{"wl-paste", "--no-newline"},
                                           std::vector<std::string>{"wl-paste", "--type", "image/png"},
                                           std::vector<std::string>{"wl-copy"}, write_limit);
  }
  const char* display = std::getenv("DISPLAY");
  if (display && *display && base::LookPath("xclip").ok()) {
    return std::make_unique<ToolClipboard>(
        std::vector<std::string>{"xclip", "-selection", "clipboard", "-o"},
        std::vector<std::string>{"xclip", "-selection", "clipboard", "-t", "image/png", "-o"},
        std::vector<std::string>{"xclip", "-selection", "clipboard", "-i"}, write_limit);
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
