#include "tools/file_locks.h"

#include <stdlib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/paths.h"

namespace mivra::tools {
namespace {

// The files in use right now; a waiter sleeps until its own is free.
class HeldFiles {
 public:
  void Acquire(const std::string& key, FileAccess access) {
    std::unique_lock lock(mu_);
    released_.wait(lock, [&] {
      auto it = users_.find(key);
      return it == users_.end() || (access == FileAccess::Read && it->second > 0);
    });
    if (access == FileAccess::Change) {
      users_[key] = kChanging;
    } else {
      ++users_[key];
    }
  }
  void Release(const std::string& key) {
    {
      std::lock_guard lock(mu_);
      auto it = users_.find(key);
      if (it->second == kChanging || --it->second == 0) users_.erase(it);
    }
    released_.notify_all();
  }

 private:
  static constexpr int kChanging = -1;
  std::mutex mu_;
  std::condition_variable released_;
  std::unordered_map<std::string, int> users_;  // guarded by mu_: readers, or kChanging
};

HeldFiles& heldFiles() {
  static HeldFiles* held = new HeldFiles();  // never destroyed: threads may still edit at exit
  return *held;
}

// The directory made canonical, so that "a/../b/f", a linked directory and
// the real one give one key; a directory that cannot be resolved stays as
// written. The directory is cut off as written: cleaning ".." away first
// could name another one where the path passes through a link.
std::string keyOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  std::unique_ptr<char, decltype(&free)> real(realpath(dir.c_str(), nullptr), &free);
  if (real == nullptr) return path;
  return base::paths::Join({real.get(), std::string_view(path).substr(slash + 1)});
}

}  // namespace

FileLock::FileLock(const std::string& path, FileAccess access) : key_(keyOf(path)) {
  heldFiles().Acquire(key_, access);
}

FileLock::~FileLock() { heldFiles().Release(key_); }

}  // namespace mivra::tools
