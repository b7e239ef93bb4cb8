/*
 * Wraps a turn channel in a listener that keeps it alive.
 */
#include "agent/turn_stream.h"

namespace mivra::agent {

StreamListener ListenToStream(std::shared_ptr<TurnChan> ch) {
  return [ch = std::move(ch)]() -> std::optional<StreamMsg> { return ch->Recv(); };
}

}  // namespace mivra::agent
