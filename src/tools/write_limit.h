#pragma once
// The byte cap of one Write, derived from the model's context window so that
// one write never eats a large share of it. Pure, any thread.

#include <cstdint>

namespace mivra::tools {

// 16384 for a window of 0 or below; else 4*((window*15/100)/2) tokens' worth
// of bytes, held between 8192 and 65536.
int64_t WriteContentLimitBytes(int64_t window);

// The smallest positive of two context windows; 0 when neither is positive.
int64_t SmallestPositiveWindow(int64_t a, int64_t b);

}  // namespace mivra::tools
