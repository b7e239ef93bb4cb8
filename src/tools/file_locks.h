#pragma once
// Process-wide exclusion of the changes to one file, so that edits from
// parallel agents (plan items, workflow agents) are applied one after the
// other instead of overwriting each other. Any thread.

#include <string>

namespace mivra::tools {

// Held from the read of a file to its write. Files are told apart by their
// resolved path (links followed, parent directories made canonical), so two
// names that reach one file through symbolic links share a lock; two hard
// links of one file do not.
class FileLock {
 public:
  // Waits until no other FileLock holds the file that path names. path must
  // be absolute with its links already followed (base::ResolveLinks).
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  std::string key_;
};

}  // namespace mivra::tools
