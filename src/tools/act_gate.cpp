#include "tools/act_gate.h"

namespace mivra::tools {
namespace {

// The gate of the call running on this thread, if its caller set one.
thread_local std::shared_ptr<ActGate> currentGate;

}  // namespace

bool ActGate::Commit() {
  std::lock_guard lock(mu_);
  if (state_ == State::kOpen) state_ = State::kCommitted;
  return state_ == State::kCommitted;
}

bool ActGate::Abandon() {
  std::lock_guard lock(mu_);
  if (state_ == State::kOpen) state_ = State::kAbandoned;
  return state_ == State::kAbandoned;
}

ActGateScope::ActGateScope(std::shared_ptr<ActGate> gate) : previous_(std::move(currentGate)) {
  currentGate = std::move(gate);
}

ActGateScope::~ActGateScope() { currentGate = std::move(previous_); }

bool MayAct() { return currentGate == nullptr || currentGate->Commit(); }

}  // namespace mivra::tools
