#include "term/clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "term/cmd.h"

extern char** environ;

namespace mivra::term {
namespace {

bool onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view p(path);
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string_view::npos) end = p.size();
    std::string dir(p.substr(start, end - start));
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Runs argv with input on its standard input and returns its standard output.
// Writes all input before reading, which is fine for these tools: they read
// everything first or read nothing.
base::Result<std::string> run(const std::vector<std::string>& argv, const std::string& input) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return base::ErrnoError("pipe", errno);
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return base::ErrnoError("pipe", errno);
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    return base::ErrnoError(argv[0], rc);
  }
  std::string_view rest(input);
  while (!rest.empty()) {
    ssize_t n = write(in[1], rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  close(in[1]);
  std::string result;
  char buf[8192];
  while (true) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return base::Error(argv[0] + ": exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
  }
  return result;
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
  if (wayland && *wayland && onPath("wl-copy") && onPath("wl-paste")) {
    return std::make_unique<ToolClipboard>(std::vector<std::string>{"wl-paste", "--no-newline"},
                                           std::vector<std::string>{"wl-paste", "--type", "image/png"},
                                           std::vector<std::string>{"wl-copy"});
  }
  const char* display = std::getenv("DISPLAY");
  if (display && *display && onPath("xclip")) {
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
