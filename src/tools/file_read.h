#pragma once
// Opening files for the tools without ever blocking: a FIFO, a device or a
// socket is refused after a non-blocking open instead of being read.

#include <cstdint>
#include <string>

#include "base/result.h"

namespace mivra::tools {

// An open descriptor, closed on destruction.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  FileHandle& operator=(FileHandle&& o) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// Opens path for reading (following links) and checks that it is a regular
// file; the descriptor is back in blocking mode.
base::Result<FileHandle> OpenRegularForRead(const std::string& path);

// The whole content of a regular file of at most max_bytes bytes.
base::Result<std::string> ReadRegularFile(const std::string& path, int64_t max_bytes);

}  // namespace mivra::tools
