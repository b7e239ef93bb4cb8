/*
 * Answers questions about paths and moves whole small files, folding read failures into plain
 * values: false, nullopt or an empty string. Only the write hands its status back.
 */
#include "session/store_files.h"

#include <sys/stat.h>

#include "base/files.h"

namespace mivra::session {

bool IsRealDir(const std::string& path) {
  // lstat looks at the link itself, so a link to a directory fails S_ISDIR here, where stat would
  // follow it and pass.
  struct stat sb {};
  return ::lstat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat sb {};
  return ::stat(path.c_str(), &sb) == 0 && !S_ISDIR(sb.st_mode);
}

std::optional<TimePoint> ModTime(const std::string& path) {
  struct stat sb {};
  if (::stat(path.c_str(), &sb) != 0) return std::nullopt;
  const auto d = std::chrono::seconds(sb.st_mtim.tv_sec) + std::chrono::nanoseconds(sb.st_mtim.tv_nsec);
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(d));
}

std::string ReadRawFile(const std::string& path) {
  return base::ReadOwnFile(path, kRawFileLimit).value_or("");
}

base::Status WritePrivateFile(const std::string& path, std::string_view data) {
  return base::WriteFileAtomic(path, data, kPrivateFileMode);
}

}  // namespace mivra::session
