// What the exit keeps of a running turn: what an interruption keeps, and
// the results its batch finished before the exit ended its commands.

#include <thread>

#include "tui/session_model.h"

namespace mivra::tui {

void model::endSession() {
  std::shared_ptr<agent::TurnChan> ch = std::move(streamCh);
  streamCh.reset();
  const bool running = ch != nullptr;
  abandonTurn();
  if (!running || !session) return;
  if (!pendingUserText.empty()) {
    (void)session->Append("user", pendingUserText);
    pendingUserText.clear();
  }
  saveHistory();
  // The worker, cancelled, hands over its history once the call it waits on
  // returns (the exit ends the commands); taken instead of discarded.
  auto done = std::make_shared<std::promise<void>>();
  {
    std::lock_guard lock(exitMu_);
    exitDrain_ = done->get_future().share();
  }
  std::thread([this, ch, done] {
    agent::HistorySnapshot last;
    while (std::optional<agent::StreamMsg> msg = ch->Recv()) {
      if (const auto* h = std::get_if<agent::HistoryUpdateMsg>(&*msg)) last = h->History;
    }
    if (last && !last->empty()) {
      auto begin = last->begin();
      if (begin->Role == "system") ++begin;
      saver_.Save(session, std::vector<agent::ChatMessage>(begin, last->end()));
    }
    done->set_value();
  }).detach();
}

void model::flushHistory() {
  std::shared_future<void> drain;
  {
    std::lock_guard lock(exitMu_);
    drain = exitDrain_;
  }
  if (drain.valid()) drain.wait();
  saver_.Flush();
}

}  // namespace mivra::tui
