#include "term/input_reader.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "term/input_decoder.h"
#include "term/tty.h"

namespace mivra::term {

namespace {

base::WakePipe makeWakePipe() {
  base::Result<base::WakePipe> p = base::WakePipe::Make();
  // The reader is made in a constructor; the caller turns what it throws
  // into its returned error.
  if (!p.ok()) throw std::runtime_error(p.error().Message());
  return std::move(p).take();
}

}  // namespace

InputReader::InputReader(int input_fd, int size_fd, std::chrono::milliseconds esc_timeout,
                         std::chrono::milliseconds paste_timeout, std::shared_ptr<Inbox> inbox)
    : input_fd_(input_fd),
      size_fd_(size_fd),
      terminal_input_(size_fd >= 0 && isatty(input_fd) == 1),
      esc_timeout_(esc_timeout),
      paste_timeout_(paste_timeout),
      inbox_(std::move(inbox)),
      wake_(makeWakePipe()) {
  thread_ = std::thread([this] { run(); });
}

InputReader::~InputReader() {
  wake_.Wake();
  if (thread_.joinable()) thread_.join();
}

void InputReader::run() {
  InputDecoder decoder;
  const base::WakePipe* winch_pipe = size_fd_ >= 0 ? WindowChangePipe() : nullptr;
  int winch = winch_pipe ? winch_pipe->ReadFd() : -1;
  const base::WakePipe* cont_pipe = terminal_input_ ? ContinuePipe() : nullptr;
  const int cont = cont_pipe ? cont_pipe->ReadFd() : -1;
  bool input_open = true;
  auto post = [&](std::vector<Msg> msgs) {
    for (auto& m : msgs) {
      if (!inbox_->Send(std::move(m)).ok()) return false;
    }
    return true;
  };
  while (true) {
    pollfd fds[4] = {{wake_.ReadFd(), POLLIN, 0},
                     {input_open ? input_fd_ : -1, POLLIN, 0},
                     {winch, POLLIN, 0},
                     {cont, POLLIN, 0}};
    int timeout = decoder.Pending()   ? static_cast<int>(esc_timeout_.count())
                  : decoder.InPaste() ? static_cast<int>(paste_timeout_.count())
                                      : -1;
    int n = poll(fds, 4, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (n == 0) {
      if (!post(decoder.Flush())) return;
      continue;
    }
    if (fds[0].revents) return;
    // An invalid descriptor is reported at once on every poll: stop polling
    // it, or this thread spins.
    if (fds[2].revents & POLLNVAL) winch = -1;
    if (fds[2].revents & POLLIN) {
      winch_pipe->Drain();
      auto size = TerminalSize(size_fd_);
      if (size.ok() && !inbox_->Send(WindowSizeMsg{size->width, size->height}).ok()) return;
    }
    if (fds[3].revents & POLLIN) {
      cont_pipe->Drain();
      if (!inbox_->Send(ResumeMsg{}).ok()) return;
    }
    if (fds[1].revents == 0) continue;
    char buf[4096];
    ssize_t r = (fds[1].revents & POLLNVAL) ? 0 : read(input_fd_, buf, sizeof buf);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) {
      input_open = false;  // end of input: keep serving window changes until stopped
      if (!post(decoder.Flush())) return;
      // Raw mode has no end-of-file key: a terminal ends its input when it
      // goes away (xterm closed, tmux killed, ssh dropped).
      if (terminal_input_) ::kill(::getpid(), SIGHUP);
      continue;
    }
    if (!post(decoder.Feed(std::string_view(buf, static_cast<size_t>(r))))) return;
  }
}

}  // namespace mivra::term
