#pragma once
// Directory walks of the file tools: entries sorted per directory by the bytes
// of their names (the order the system reads in never shows through), symbolic
// links never followed below the root, unreadable entries passed over.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mivra::tools {

enum class EntryKind { Dir, Regular, Symlink, Other };

struct DirEntryInfo {
  std::string name;
  EntryKind kind;
};

// The entries of dir ("." and ".." left out) in ascending byte order of their
// names. An entry whose type cannot be learned is left out. Fails only when
// the directory itself cannot be opened or read.
base::Result<std::vector<DirEntryInfo>> ReadDirSorted(const std::string& dir);

// Directory names a walk never enters: Glob's and Grep's.
inline constexpr std::string_view kWalkSkipDirs[] = {".git", "node_modules", "vendor"};

enum class WalkStep { Continue, Stop };

struct WalkEntry {
  const std::string& path;  // absolute
  std::string_view rel;     // relative to the root, "." for the root itself
  std::string_view name;
  EntryKind kind;
};

// Calls visit for every entry below root that is not a directory, depth first
// in lexical order, until it answers Stop. Directories named in skip are not
// entered; a root that carries such a name yields nothing. A root that is no
// directory is visited itself (rel "."); a missing root yields nothing. The
// root is resolved like any path (a link to a directory is walked); links
// below it are visited as entries, never followed.
void WalkFiles(const std::string& root, std::span<const std::string_view> skip,
               const std::function<WalkStep(const WalkEntry&)>& visit);

}  // namespace mivra::tools
