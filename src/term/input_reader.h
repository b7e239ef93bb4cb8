#pragma once
// Reads the terminal's input on a thread of its own, decodes it and posts the
// messages into the loop's inbox. Also turns window-change signals into
// WindowSizeMsg.

#include <chrono>
#include <memory>
#include <thread>

#include "base/wake_pipe.h"
#include "term/inbox.h"

namespace mivra::term {

class InputReader {
 public:
  // size_fd: where the terminal size is read on a window change (-1: no
  // window-change events). esc_timeout: how long a lone Esc waits for the
  // rest of a sequence; paste_timeout: how long a paste may go without bytes
  // before it is given up (InputDecoder::Flush). A descriptor that is or
  // becomes invalid ends its input, as an end of file does. The end of a
  // terminal's input with size_fd given means the terminal is gone: the
  // process gets the hang-up a terminal sends, and leaves by its owner. Throws
  // when the thread or the pipe that stops it cannot be made (std::system_error,
  // std::runtime_error): a reader that could never be stopped must not start.
  InputReader(int input_fd, int size_fd, std::chrono::milliseconds esc_timeout,
              std::chrono::milliseconds paste_timeout, std::shared_ptr<Inbox> inbox);
  ~InputReader();  // stops and joins the thread
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

 private:
  void run();

  int input_fd_;
  int size_fd_;
  bool terminal_input_;
  std::chrono::milliseconds esc_timeout_;
  std::chrono::milliseconds paste_timeout_;
  std::shared_ptr<Inbox> inbox_;
  base::WakePipe wake_;  // woken once to stop the thread
  std::thread thread_;
};

}  // namespace mivra::term
