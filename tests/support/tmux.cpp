#include "tests/support/tmux.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "base/process.h"

namespace mivra::testing {

Tmux::Tmux(std::string target) : target_(std::move(target)) {
  // Short: a socket path is limited to about 100 bytes.
  std::string tmpl = (std::filesystem::temp_directory_path() / "mivra-tmux-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    return;
  }
  dir_ = tmpl;
  socket_ = (dir_ / "s").string();
}

Tmux::~Tmux() {
  if (dir_.empty()) return;
  Run({"kill-server"});
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string Tmux::Run(std::vector<std::string> args) {
  // The server outlives its last session (the destructor ends it): a test
  // that ends its session and starts another would otherwise meet the server
  // on its way out ("server exited unexpectedly").
  if (!args.empty() && args[0] == "new-session") args.insert(args.end(), {";", "set-option", "-g", "exit-empty", "off"});
  base::SpawnOptions opts;
  opts.argv = {"tmux", "-S", socket_, "-f", "/dev/null"};
  opts.argv.insert(opts.argv.end(), args.begin(), args.end());
  // A UTF-8 client, so that wide text goes in and comes back unchanged.
  opts.env_set = {"LC_ALL=C.UTF-8"};
  opts.output = base::OutputTo::kSeparate;
  auto r = base::Capture(std::chrono::seconds(30), opts);
  if (!r.ok()) {
    ADD_FAILURE() << "tmux " << args[0] << ": " << r.error().Message();
    return "";
  }
  if (!r->status.ok() && args[0] != "kill-server") {
    ADD_FAILURE() << "tmux " << args[0] << ": " << r->status.error().Message() << ": " << r->err;
  }
  return r->out;
}

std::string Tmux::Screen() { return Run({"capture-pane", "-p", "-t", target_}); }

void Tmux::Type(const std::string& text) { Run({"send-keys", "-t", target_, "-l", text}); }

void Tmux::Keys(std::vector<std::string> keys) {
  std::vector<std::string> args = {"send-keys", "-t", target_};
  args.insert(args.end(), keys.begin(), keys.end());
  Run(std::move(args));
}

bool Tmux::WaitFor(const std::function<bool(const std::string&)>& pred) {
  auto end = std::chrono::steady_clock::now() + kTmuxDeadline;
  while (true) {
    last_ = Screen();
    if (pred(last_)) return true;
    if (::testing::Test::HasFailure()) return false;  // tmux itself failed: no use waiting
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool Tmux::WaitForText(const std::string& text) {
  return WaitFor([&](const std::string& s) { return s.find(text) != std::string::npos; });
}

std::vector<std::string> Lines(const std::string& screen) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < screen.size()) {
    size_t nl = screen.find('\n', start);
    if (nl == std::string::npos) nl = screen.size();
    out.push_back(screen.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

}  // namespace mivra::testing
