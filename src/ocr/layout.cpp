/*
 * Finds the default asset directory and tests a directory for its ready marker, keeping no state.
 */
#include "ocr/layout.h"

#include <sys/stat.h>

#include <cstdlib>

#include "base/paths.h"

namespace mivra::ocr {

std::string DefaultCacheDir() {
  auto home = base::paths::HomeDir();
  if (home.ok() && !home->empty()) return base::paths::Join({*home, ".mivra", "ocr"});
  const char* tmp = std::getenv("TMPDIR");
  // A TMPDIR set to an empty string counts as unset.
  return base::paths::Join({tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", "mivra", "ocr"});
}

bool isReady(const std::string& dir) {
  struct stat st;
  return ::stat(base::paths::Join({dir, kReadyFile}).c_str(), &st) == 0;
}

}  // namespace mivra::ocr
