// What the exit keeps of a running turn: what an interruption keeps, and
// the results its batch finished before the exit ended its commands.

#include <chrono>
#include <future>
#include <thread>

#include "tui/session_model.h"

namespace mivra::tui {

void model::endSession() {
  std::shared_ptr<agent::TurnChan> ch = std::move(streamCh);
  streamCh.reset();
  const bool running = ch != nullptr;
  // A read the reader has under way takes the next message from the channel,
  // ahead of the drain below; that message may be the history handed over.
  auto readerLeft = std::make_shared<std::promise<std::optional<agent::StreamMsg>>>();
  std::future<std::optional<agent::StreamMsg>> fromReader = readerLeft->get_future();
  if (reader_) {
    reader_->ReleaseTo([readerLeft](std::optional<agent::StreamMsg> m) { readerLeft->set_value(std::move(m)); });
  } else {
    readerLeft->set_value(std::nullopt);
  }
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
  std::thread([this, ch, done, fromReader = std::move(fromReader)]() mutable {
    agent::HistorySnapshot last;
    while (std::optional<agent::StreamMsg> msg = ch->Recv()) {
      if (const auto* h = std::get_if<agent::HistoryUpdateMsg>(&*msg)) last = h->History;
    }
    // The channel is closed, so a read under way has returned by now; its
    // message came before every one drained here.
    if (!last && fromReader.wait_for(std::chrono::seconds(1)) == std::future_status::ready) {
      std::optional<agent::StreamMsg> first = fromReader.get();
      if (first) {
        if (const auto* h = std::get_if<agent::HistoryUpdateMsg>(&*first)) last = h->History;
      }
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
