/*
 * Remembers, for each pair of path and old text, the line where the edit landed. RecordEditLine
 * and RecordedEditLine build the same key through memoKey and meet in one process-wide map, where
 * lookups share the lock and a store takes it alone.
 */
#include "tools/edit_memo.h"

#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace mivra::tools {
namespace {

class EditLineMemo {
 public:
  void Put(std::string key, int64_t line) {
    std::unique_lock lock(mu_);
    lines_[std::move(key)] = line;
  }
  std::optional<int64_t> Get(const std::string& key) const {
    std::shared_lock lock(mu_);
    auto it = lines_.find(key);
    if (it == lines_.end()) return std::nullopt;
    // Copied out while the lock is held, so a later Put cannot affect the caller's value.
    return it->second;
  }

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, int64_t> lines_;  // guarded by mu_
};

EditLineMemo& memo() {
  static EditLineMemo* m = new EditLineMemo();  // lives as long as the process, never destroyed
  return *m;
}

std::string memoKey(std::string_view path, std::string_view old) {
  std::string key;
  key.reserve(path.size() + 1 + old.size());
  // The NUL keeps pairs apart: without it, "ab" with "c" and "a" with "bc" would share a key.
  key.append(path).push_back('\0');
  key.append(old);
  return key;
}

}  // namespace

void RecordEditLine(std::string_view path, std::string_view old, int64_t line) {
  memo().Put(memoKey(path, old), line);
}

std::optional<int64_t> RecordedEditLine(std::string_view path, std::string_view old) {
  return memo().Get(memoKey(path, old));
}

}  // namespace mivra::tools
