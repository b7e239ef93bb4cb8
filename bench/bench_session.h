#pragma once
// The interactive session's model for benchmarks that drive Update and View
// themselves: a 120 x 40 window, and a turn stream that nothing writes to, so
// that the benchmark feeds the answer's pieces.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tui/session_model.h"

namespace mivra::bench {

// hub, when given, is the web panel's the session mirrors its output to.
inline std::unique_ptr<tui::model> IdleSession(std::shared_ptr<web::Hub> hub = nullptr) {
  tui::SessionStart start;
  start.models.Flash.Model = "flash";
  start.hub = std::move(hub);
  tui::SessionServices svc;
  svc.startStream = [](const base::Context&, const std::vector<agent::ChatMessage>&, agent::AgentMode,
                       const std::string&, const agent::TurnOptions&) {
    return agent::TurnStream{nullptr, std::make_shared<agent::TurnChan>(agent::kTurnChanSlots)};
  };
  svc.now = [] { return tui::WallClock::now(); };
  svc.cwd = [] { return std::string("/tmp"); };
  auto m = std::make_unique<tui::model>(std::move(start), std::move(svc));
  m->Update(term::WindowSizeMsg{120, 40});
  return m;
}

}  // namespace mivra::bench
