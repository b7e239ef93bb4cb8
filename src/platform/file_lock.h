#pragma once
// An advisory lock on a file, held for the life of the object: other
// processes (and other opens in this one) that ask for it are told it is
// taken; nothing stops a program that never asks. The lock ends with the
// object, or with the process however it ends. The POSIX form uses flock on a
// close-on-exec descriptor, so no child inherits it; the Windows form would
// take LockFileEx on a handle opened without inheritance.

#include <optional>
#include <string>

#include "base/fd.h"
#include "base/result.h"

namespace mivra::platform {

class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;

  bool Held() const { return fd_.Valid(); }
  void Release() { fd_.Reset(); }

  // Creates path when missing (mode 0600) and takes its lock without
  // waiting. nullopt: someone else holds it. An error: no lock could be
  // taken at all (the file cannot be opened, or the file system has none).
  static base::Result<std::optional<FileLock>> TryAcquire(const std::string& path);

 private:
  explicit FileLock(base::UniqueFd fd) : fd_(std::move(fd)) {}
  base::UniqueFd fd_;
};

}  // namespace mivra::platform
