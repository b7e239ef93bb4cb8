#pragma once
// File primitives of the session store. Everything the store writes is
// owner-only (the tree holds the web token and everything the user typed),
// and every rewrite goes through a sibling ".tmp" and a rename, so a reader
// sees the old file or the new one, never a torn one.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "session/clock.h"

namespace mivra::session {

inline constexpr unsigned kPrivateDirMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;

// A directory itself, not a symbolic link to one: no conversation path may
// lead out of the store.
bool IsRealDir(const std::string& path);
// Exists and is not a directory.
bool IsFile(const std::string& path);
std::optional<TimePoint> ModTime(const std::string& path);

// The most a small file of the store (state, titles, the saved prompt and
// tools, summaries) is read to.
inline constexpr size_t kRawFileLimit = size_t{64} << 20;
// The most a history file is read to: images ride in it as data addresses.
inline constexpr size_t kHistoryFileLimit = size_t{512} << 20;

// The file's bytes; "" on any error (a file that is not a regular one or is
// larger than kRawFileLimit included).
std::string ReadRawFile(const std::string& path);
base::Status WritePrivateFile(const std::string& path, std::string_view data);

}  // namespace mivra::session
