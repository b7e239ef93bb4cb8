/*
 * Locates the directory of pasted images under the user's home directory and deletes from it the
 * entries whose last modification lies before a cutoff.
 */
#include "tools/paste_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "base/paths.h"

namespace mivra::tools {

std::string PasteCacheDir() {
  auto home = base::paths::HomeDir();
  if (!home.ok() || home->empty()) return "";
  return base::paths::Join({*home, ".mivra", "ocr", "cache"});
}

void SweepPasteCache(std::chrono::system_clock::duration age) {
  const std::string dir = PasteCacheDir();
  if (dir.empty()) return;
  const auto cutoff = std::chrono::system_clock::now() - age;
  // With an error_code the iterator's constructor reports failure instead of throwing, so a cache
  // directory that does not exist yet simply ends the sweep.
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return;
  for (const auto& entry : it) {
    const std::string path = entry.path().string();
    // lstat: a link is judged by itself, and removing it never touches its target.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    const auto mtime = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    // The comparison is strict: with an age of 24 hours, a file modified 25 hours ago goes and one
    // exactly at the cutoff stays. A failed unlink is ignored.
    if (mtime < cutoff) ::unlink(path.c_str());
  }
}

}  // namespace mivra::tools
