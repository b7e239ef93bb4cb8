#pragma once
// What the file tools take from the tool table and the sandbox, gathered in
// one place so the executors read the same either way.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "tools/args.h"
#include "tools/tool.h"

namespace mivra::tools {

using FileArgs = ArgTable;
using FileResult = ToolResult;

inline FileResult Fail(std::string text) { return {std::move(text), false}; }
inline FileResult Done(std::string text) { return {std::move(text), true}; }

namespace fileargs {

inline std::string Text(const FileArgs& args, std::string_view key) { return argStr(args, key); }
inline int64_t Int(const FileArgs& args, std::string_view key, int64_t def) { return argInt(args, key, def); }
inline bool Bool(const FileArgs& args, std::string_view key) { return argBool(args, key); }

}  // namespace fileargs

// The stored write-size limit of the tool table (below 1 counts as 16384).
int64_t EffectiveWriteLimit();
// Stores the write-size limit in the tool table.
void StoreWriteLimitForFileTools(int64_t n);

// The absolute path Write and Update may touch, or the refusal whose text
// becomes the tool's output.
base::Result<std::string> ConfineForWrite(std::string_view path);

}  // namespace mivra::tools
