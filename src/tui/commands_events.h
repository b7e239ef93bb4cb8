#pragma once
// The web event every switch and compaction sends: a kind and a text.

#include <string>

#include "tui/session_model.h"
#include "web/records.h"

namespace mivra::tui {

inline void broadcastText(model& m, std::string kind, std::string text) {
  web::Event ev;
  ev.Kind = std::move(kind);
  ev.Text = std::move(text);
  m.broadcast(std::move(ev));
}

}  // namespace mivra::tui
