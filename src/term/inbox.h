#pragma once
// The event loop's bounded message queue. Shared (through shared_ptr) by the
// loop, the input reader, command threads and Program::Send callers, so a
// command that finishes after the loop ended still has somewhere to put its
// message. Safe from any thread; the loop takes its messages in batches with
// TakeAllUntil.

#include "base/chan.h"
#include "term/msg.h"

namespace mivra::term {

class Inbox : public base::Chan<Msg> {
 public:
  explicit Inbox(size_t capacity) : base::Chan<Msg>(capacity) {}
};

}  // namespace mivra::term
