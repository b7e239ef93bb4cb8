#pragma once
// An owned file descriptor, the close-on-exec pipe, and the blocking reads and
// writes on descriptors that processes and standard input need. Every
// descriptor the program opens is close-on-exec, so a child inherits only what
// a spawn hands it on purpose.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mivra::base {

// Closes its descriptor on destruction. -1 means "none".
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.Release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) Reset(o.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  explicit operator bool() const { return Valid(); }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// A close-on-exec pipe whose ends are never 0, 1 or 2, so handing an end to a
// child as one of those never collides with the end itself.
Result<Pipe> MakePipe();

// One read(2), retried on EINTR. 0 means end of stream.
Result<size_t> ReadSome(int fd, char* buf, size_t len);

// Reads until end of stream.
Result<std::string> ReadAll(int fd);

// Writes every byte, retrying short writes and EINTR. A reader that went away
// gives EPIPE (the program ignores SIGPIPE).
Status WriteAll(int fd, std::string_view data);

Status SetNonBlocking(int fd);

}  // namespace mivra::base
