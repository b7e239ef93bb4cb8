#pragma once
// The Memory tool's memory session: the session store's journal search.

#include <memory>
#include <string>

#include "session/journal.h"
#include "session/session.h"

namespace mivra::tools {

// Publishes the store's journal search to the Memory tool; null unsets it.
// Only the journal (a value) is kept, so a turn's worker never touches the
// Manager, which belongs to the event-loop thread.
void SetMemorySession(const std::shared_ptr<session::Manager>& manager);

// The time of day of t as "15:04", in the offset t was written in.
std::string clockText(const session::Timestamp& t);

}  // namespace mivra::tools
