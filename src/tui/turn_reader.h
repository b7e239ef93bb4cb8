#pragma once
// The reader of one turn's channel: a single thread for the whole turn that
// takes a message each time the loop asks for one, instead of a thread per
// read. A fast endpoint sends thousands of pieces a second; starting a
// thread for each read was a third of the loop thread's time.
//
// Threads: Request and the destructor run on the event-loop thread; the
// reader's thread posts into the loop's queue.

#include <functional>
#include <memory>
#include <optional>

#include "agent/turn_messages.h"
#include "term/cmd.h"

namespace mivra::tui {

class TurnReader {
 public:
  explicit TurnReader(std::shared_ptr<agent::TurnChan> ch);
  // Lets the thread go: it reads nothing more once it is done with a read
  // already asked for.
  ~TurnReader();
  TurnReader(const TurnReader&) = delete;
  TurnReader& operator=(const TurnReader&) = delete;

  const std::shared_ptr<agent::TurnChan>& Chan() const;

  // Lets the thread go as the destructor does, and hands sink, exactly once,
  // the message a read already under way takes from the channel (nullopt
  // when there is none): the loop that would have handled it is gone. Call
  // before the reader is destroyed.
  void ReleaseTo(std::function<void(std::optional<agent::StreamMsg>)> sink);

  // The command that asks for the next message: the first one starts the
  // reader's thread, later ones only wake it. Each delivers one
  // streamReadMsg, with the pieces of the same kind already waiting joined
  // to it; nullopt once the channel is closed and empty.
  term::Cmd Request();
  // Whether the first request was made.
  bool Started() const { return started_; }
  // What a later request's command does, for a caller that runs it on the
  // loop thread itself.
  void Wake();

  struct State;

 private:
  std::shared_ptr<State> state_;
  bool started_ = false;
};

}  // namespace mivra::tui
