#pragma once
// What the file tools need from the tool table and the sandbox, gathered in
// one place. The executors take the argument table of one call and return the
// text and flag the dispatcher hands back to the model.
//
// Adapter point: until the tool table and the sandbox land, the types, the
// readers, the stored write limit and the confinement below stand in for
// theirs. The types have the table's shape, so switching over is: FileArgs and
// FileResult become aliases of ArgTable and ToolResult, the readers forward to
// argStr/argInt/argBool, EffectiveWriteLimit reads WriteContentLimit() (below
// 1: 16384), ConfineForWrite calls confineToWorkspace, and the table's
// placeholder executors for List, Read, Write, Update, Glob, Grep and Tree go.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace mivra::tools {

// The decoded arguments of one call: parameter name to JSON value.
using FileArgs = std::map<std::string, nlohmann::json, std::less<>>;

// What an executor returns: the text for the model and whether the call worked.
struct FileResult {
  std::string Output;
  bool Success = false;
};

inline FileResult Fail(std::string text) { return {std::move(text), false}; }
inline FileResult Done(std::string text) { return {std::move(text), true}; }

namespace fileargs {

// A text parameter; any other JSON type, or a missing one, is the empty text.
std::string Text(const FileArgs& args, std::string_view key);
// An integer parameter read leniently (numbers truncate toward zero, texts
// give their leading decimal integer); anything else gives def.
int64_t Int(const FileArgs& args, std::string_view key, int64_t def);
// True only for a JSON true.
bool Bool(const FileArgs& args, std::string_view key);

}  // namespace fileargs

// The stored write-size limit, any value below 1 counting as 16384.
int64_t EffectiveWriteLimit();
// Stores the write-size limit (the tool table's setter once it exists).
void StoreWriteLimitForFileTools(int64_t n);

// The absolute path Write and Update may touch, or the refusal whose text
// becomes the tool's output.
base::Result<std::string> ConfineForWrite(std::string_view path);

}  // namespace mivra::tools
