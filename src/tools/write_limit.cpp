#include "tools/write_limit.h"

#include <algorithm>

namespace mivra::tools {

int64_t WriteContentLimitBytes(int64_t window) {
  if (window <= 0) return 16384;
  // Divide first: a window near the top of int64 must not overflow.
  int64_t tokens = window / 100 * 15 + window % 100 * 15 / 100;
  return std::clamp<int64_t>(4 * (tokens / 2), 8192, 65536);
}

int64_t SmallestPositiveWindow(int64_t a, int64_t b) {
  if (a > 0 && b > 0) return std::min(a, b);
  return a > 0 ? a : b > 0 ? b : 0;
}

}  // namespace mivra::tools
