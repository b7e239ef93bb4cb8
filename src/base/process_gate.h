#pragma once
// Between Spawn and the exit's StopStartingProcesses: the gate every start
// passes, and the mark of a process meant to outlive the program.

#include <shared_mutex>

namespace mivra::base {

// Set in the environment of a process started with outlives_program; its
// offspring inherit it.
inline constexpr char kOutlivesProgramMarker[] = "MIVRA_OUTLIVES_PROGRAM=1";

// Held (shared) for the whole of one start, so that closing the gate waits
// for the starts under way. refused: the gate is closed to this start.
std::shared_lock<std::shared_mutex> EnterStartGate(bool forExit, bool& refused);

}  // namespace mivra::base
