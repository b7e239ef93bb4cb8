#include "tui/turn_reader.h"

#include <condition_variable>
#include <mutex>

#include "tui/session_msgs.h"

namespace mivra::tui {

namespace {

// The most text one read joins: a frame's worth even for a fast endpoint.
constexpr size_t kMaxJoinedPiece = 64 << 10;

// Appends to piece the pieces of the same kind already waiting behind it.
// Pieces that arrived together are handled as one, as they would be drawn
// in one frame anyway.
template <typename Piece>
void joinWaiting(agent::TurnChan& ch, Piece& piece) {
  while (piece.Text.size() < kMaxJoinedPiece) {
    auto next = ch.TryRecvIf([](const agent::StreamMsg& m) { return std::holds_alternative<Piece>(m); });
    if (!next) return;
    piece.Text += std::get<Piece>(*next).Text;
  }
}

}  // namespace

struct TurnReader::State {
  using Sink = std::function<void(std::optional<agent::StreamMsg>)>;

  explicit State(std::shared_ptr<agent::TurnChan> c) : ch(std::move(c)) {}

  // Waits for a request; false once the reader was let go.
  bool nextRequest() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return wanted > 0 || released; });
    if (released) return false;
    --wanted;
    return true;
  }

  void want() {
    {
      std::lock_guard lock(mu);
      ++wanted;
    }
    cv.notify_one();
  }

  void release() {
    {
      std::lock_guard lock(mu);
      released = true;
    }
    cv.notify_one();
  }

  // With running false no thread will ever call the sink, so the caller does.
  void releaseTo(Sink s, bool running) {
    {
      std::lock_guard lock(mu);
      released = true;
      if (running && !finished) {
        sink = std::move(s);
        s = nullptr;
      }
    }
    cv.notify_one();
    if (s) s(std::nullopt);
  }

  // The thread's whole life: one read per request until the channel is
  // drained, the reader let go or the loop gone.
  void serve(const term::Post& post) {
    std::optional<agent::StreamMsg> left = read(post);
    Sink s;
    {
      std::lock_guard lock(mu);
      finished = true;
      s = std::move(sink);
    }
    if (s) s(std::move(left));
  }

  // The message read once the reader was let go, if any.
  std::optional<agent::StreamMsg> read(const term::Post& post) {
    while (nextRequest()) {
      std::optional<agent::StreamMsg> m = ch->Recv();
      if (m) {
        if (auto* t = std::get_if<agent::TokenMsg>(&*m)) joinWaiting(*ch, *t);
        if (auto* r = std::get_if<agent::ReasoningTokenMsg>(&*m)) joinWaiting(*ch, *r);
      }
      {
        std::lock_guard lock(mu);
        if (released) return m;
      }
      const bool closed = !m;
      if (!post(streamReadMsg{ch, std::move(m)}) || closed) return std::nullopt;
    }
    return std::nullopt;
  }

  const std::shared_ptr<agent::TurnChan> ch;
  std::mutex mu;
  std::condition_variable cv;
  int wanted = 0;
  bool released = false;
  bool finished = false;  // the thread has read its last
  Sink sink;              // set by releaseTo while the thread runs
};

TurnReader::TurnReader(std::shared_ptr<agent::TurnChan> ch) : state_(std::make_shared<State>(std::move(ch))) {}

TurnReader::~TurnReader() { state_->release(); }

const std::shared_ptr<agent::TurnChan>& TurnReader::Chan() const { return state_->ch; }

void TurnReader::ReleaseTo(std::function<void(std::optional<agent::StreamMsg>)> sink) {
  state_->releaseTo(std::move(sink), started_);
}

term::Cmd TurnReader::Request() {
  if (!started_) {
    started_ = true;
    state_->want();
    return term::Serve([s = state_](const term::Post& post) { s->serve(post); });
  }
  return term::Call([s = state_] { s->want(); });
}

void TurnReader::Wake() { state_->want(); }

}  // namespace mivra::tui
