#pragma once
// The directory where the input composer keeps pasted images, and its sweep
// of old files at start-up.

#include <chrono>
#include <string>

namespace mivra::tools {

// ~/.mivra/ocr/cache; "" when the home directory is unknown.
std::string PasteCacheDir();

// Removes the cache's files last modified more than age ago. Entries that
// are directories, or whose status cannot be read, are left alone and never
// entered; nothing is reported. Run once at start-up on a background thread.
void SweepPasteCache(std::chrono::system_clock::duration age);

}  // namespace mivra::tools
