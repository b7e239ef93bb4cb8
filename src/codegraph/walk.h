#pragma once
// The workspace walk that builds a graph, and the two walks that size up a
// Go corpus for the precise mode.

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "codegraph/graph.h"
#include "codegraph/parser.h"

namespace mivra::codegraph {

inline constexpr int64_t kMaxFileBytes = 1048576;
inline constexpr size_t kMaxLineBytes = 40960;
inline constexpr int64_t kGeneratedCheckFrom = 131072;
inline constexpr size_t kGeneratedMarkerWindow = 1024;

struct WalkLimits {
  int64_t max_files = 50000;
  int64_t max_bytes = 536870912;
  std::chrono::seconds max_time{60};
};

struct Assembled {
  std::shared_ptr<Graph> graph;
  bool degraded = false;
};

// Walks root and parses every source file found, on all cores; the graph
// gets the files' items in walk order whatever order they were parsed in.
// With precise_edges the Go files' own call edges are dropped and those
// edges added at the end; without, the Go call edges follow everything else.
// Only regular files are read: links, pipes and devices are passed over.
base::Result<Assembled> assemble(const std::string& root, const std::vector<Edge>* precise_edges,
                                 const Registry& registry = DefaultRegistry(), const WalkLimits& limits = {});

// The same walk without the lookup maps, for the child build that only sends
// the items on.
struct RawWalk {
  RawGraph raw;
  bool degraded = false;
};
base::Result<RawWalk> assembleRaw(const std::string& root, const std::vector<Edge>* precise_edges,
                                  const Registry& registry = DefaultRegistry(), const WalkLimits& limits = {});

bool shouldSkipDir(std::string_view name);
bool isGeneratedSource(std::string_view content);
bool hasOverlongLine(std::string_view content);

struct GoCorpus {
  int64_t files = 0;
  int64_t bytes = 0;
};
GoCorpus goCorpusStats(const std::string& root);
// Path, size and modification time of every Go file; changes whenever one is
// added, removed, resized or touched.
std::string goSignature(const std::string& root);

// One entry met by the walk. path is root joined with the relative parts.
struct WalkEntry {
  std::string path;
  std::string rel;  // "/" separated
  std::string_view name;
  const struct stat& st;  // from lstat: links are not followed
};
enum class WalkStep { kContinue, kSkipDir, kStop };

// Depth first, each directory's entries in byte order of their names; a
// directory is entered when visit answers kContinue for it. Links are never
// followed. Unreadable directories and entries are passed over.
void WalkTree(const std::string& root, const std::function<WalkStep(const WalkEntry&)>& visit);

}  // namespace mivra::codegraph
