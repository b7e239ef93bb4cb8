#pragma once
// Console interrupts (Ctrl+C) delivered as channel values, and the program's
// own SIGPIPE setting. Both are process-wide. Every signal disposition the
// program sets lives in term/: here and in tty.h (restoring the terminal on a
// fatal signal, window changes), so that the two SIGINT owners sit together.

#include <memory>
#include <vector>

#include "base/chan.h"
#include "base/result.h"

namespace mivra::term {

enum class ConsoleSignal { kInterrupt };

using SignalChan = base::Chan<ConsoleSignal>;

// From now on each interrupt is sent to ch without blocking; while ch is full
// further interrupts are dropped for it (a one-slot channel absorbs repeats).
// While any channel is registered an interrupt no longer ends the program.
// Delivery runs on one service thread that lives until the program exits.
base::Status NotifyInterrupt(std::shared_ptr<SignalChan> ch);

// Unregisters ch. With no channel left an interrupt ends the program again.
void StopInterruptNotify(const std::shared_ptr<SignalChan>& ch);

// The signals that end a program: hang-up, termination, and for the
// interactive program interrupt and quit as well (its keys are no signals).
// Each of sigs is delivered as its number on ch without blocking (a full
// channel drops it). From the first call on none of them ends the program by
// itself, for good: the owner leaves through its orderly exit, and the
// terminal restore of tty.h leaves them alone. A later call replaces the
// channel and adds its signals.
using QuitSignalChan = base::Chan<int>;
base::Status NotifyQuitSignals(std::shared_ptr<QuitSignalChan> ch, const std::vector<int>& sigs);

// Makes writes to a pipe whose reader went away fail with EPIPE instead of
// ending the program. Call once at start; children still get the default.
void IgnoreBrokenPipe();

}  // namespace mivra::term
