#pragma once
// The slot through which Write and Update tell the code graph that a file
// changed. The code graph sits beside the tools and fills the slot when its
// process-wide index exists; until then invalidation does nothing.

#include <functional>

namespace mivra::tools {

// Stores the invalidation to run after every successful write; an empty
// function clears it. Any thread.
void SetCodeGraphInvalidator(std::function<void()> invalidate);

// Runs the stored invalidation, if any. Any thread; never fails.
void InvalidateCodeGraph();

}  // namespace mivra::tools
