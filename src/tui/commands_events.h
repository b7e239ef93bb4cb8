#pragma once
// The web event every switch and compaction sends: a kind and a text.

#include <string>

#include "tui/session_model.h"
#include "web/records.h"

namespace mivra::tui {

inline void broadcastText(model& m, std::string kind, std::string text) {
  m.broadcast(web::TextEvent(std::move(kind), std::move(text)));
}

}  // namespace mivra::tui
