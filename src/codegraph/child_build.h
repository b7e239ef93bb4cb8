#pragma once
// Building a graph in a child run of the program ("__codegraph-build"), so
// that a grammar that runs out of memory or time ends the child alone.

#include <string>
#include <vector>

#include "base/result.h"
#include "codegraph/walk.h"

namespace mivra::codegraph {

inline constexpr int kWatchdogExitStatus = 75;
inline constexpr int64_t kChildHeapLimit = 1572864000;

// The child's whole work: the graph of root in mode ("quick"; "precise"
// tries the type-resolved Go edges first), written to fd as one envelope.
base::Status BuildAndEncode(const std::string& root, const std::string& mode, int fd);

// The parent's side: runs the child under a 90-second deadline and reads its
// graph back; builds in-process when the child cannot be started.
base::Result<Assembled> buildViaSubprocess(const std::string& root, const std::string& mode);

// The same with the program at exe.
base::Result<Assembled> buildInChild(const std::string& exe, const std::string& root, const std::string& mode);

base::Result<Assembled> inProcessBuild(const std::string& root, const std::string& mode);

// The envelope: the graph's symbols, references and edges as added, and the
// degraded flag.
std::string EncodeEnvelope(const RawGraph& g, bool degraded);
base::Result<Assembled> DecodeEnvelope(std::string_view data);

// Ends the process with status 75, at once and without output, once its
// resident memory reaches the limit; checked every 100 ms.
void startMemWatchdog(int64_t limit = kChildHeapLimit);

}  // namespace mivra::codegraph
