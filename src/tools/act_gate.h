#pragma once
// The moment a tool call acts on the world (writes a file), decided against
// the moment its caller stops waiting for it: once a call has been answered
// "timed out" it must never write afterwards, and once it has begun to write
// its caller waits for the result instead of answering "timed out".
//
// Threads: a gate is shared by the waiting caller and the thread running the
// executor; the scope below is per thread.

#include <memory>
#include <mutex>

namespace mivra::tools {

class ActGate {
 public:
  // The executor's side: true when it may act now; the caller then waits for
  // its result. False once the caller has abandoned the call.
  bool Commit();
  // The caller's side, when its time limit passes: true when the executor has
  // not committed and now never will; false when it already acts.
  bool Abandon();

 private:
  enum class State { kOpen, kCommitted, kAbandoned };
  std::mutex mu_;
  State state_ = State::kOpen;
};

// Makes gate the one MayAct() asks on this thread for the scope's lifetime.
class ActGateScope {
 public:
  explicit ActGateScope(std::shared_ptr<ActGate> gate);
  ~ActGateScope();
  ActGateScope(const ActGateScope&) = delete;
  ActGateScope& operator=(const ActGateScope&) = delete;

 private:
  std::shared_ptr<ActGate> previous_;
};

// Asked by an executor right before it changes anything: true when no caller
// set a gate on this thread (nobody gives up on the call), else the gate's
// Commit().
bool MayAct();

}  // namespace mivra::tools
