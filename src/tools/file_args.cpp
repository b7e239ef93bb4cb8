/*
 * Forwards the file tools' write limit and workspace confinement to the registry and the sandbox,
 * adding no checks.
 */
#include "tools/file_args.h"

#include "tools/registry.h"
#include "tools/sandbox.h"

namespace mivra::tools {

int64_t EffectiveWriteLimit() { return WriteContentLimit(); }

void StoreWriteLimitForFileTools(int64_t n) { SetWriteContentLimit(n); }

base::Result<std::string> ConfineForWrite(std::string_view path) { return confineToWorkspace(path); }

}  // namespace mivra::tools
