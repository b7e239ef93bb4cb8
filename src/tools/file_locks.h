#pragma once
// Process-wide exclusion of the changes to one file, so that edits from
// parallel agents (plan items, workflow agents) are applied one after the
// other instead of overwriting each other, and a reader never meets a file
// that is being rewritten in place. Any thread.

#include <string>

namespace mivra::tools {

enum class FileAccess {
  Change,  // alone: from the read of a file to its write
  Read,    // beside other readers, never during a change
};

// Files are told apart by their
// resolved path (links followed, parent directories made canonical), so two
// names that reach one file through symbolic links share a lock; two hard
// links of one file do not.
class FileLock {
 public:
  // Waits until the file that path names is free for the access. path must
  // be absolute with its links already followed (base::ResolveLinks).
  explicit FileLock(const std::string& path, FileAccess access = FileAccess::Change);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  std::string key_;
};

}  // namespace mivra::tools
