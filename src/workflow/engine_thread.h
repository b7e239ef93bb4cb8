#pragma once
// The thread a workflow's engine runs on: a stack of a known size, so the
// engine's own stack limit can sit safely below it.

#include <cstddef>
#include <functional>

namespace mivra::workflow {

// Stack of the engine thread, and the part of it the engine may use for the
// script's recursion (deep calls, JSON of deeply nested values, regexps).
// The rest is left to the host functions a script calls from its deepest
// point and to the sanitizers' larger frames.
inline constexpr size_t kEngineThreadStack = size_t{16} << 20;
inline constexpr size_t kEngineStackLimit = size_t{12} << 20;

// Runs work on a new thread with a stack of kEngineThreadStack and waits for
// it. False when no such thread could be started (work did not run).
bool RunOnEngineThread(const std::function<void()>& work);

}  // namespace mivra::workflow
