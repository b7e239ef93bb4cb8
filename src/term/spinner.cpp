#include "term/spinner.h"

#include <atomic>

namespace mivra::term {

Spinner::Spinner() {
  static std::atomic<int> next_id{1};
  id_ = next_id++;
}

Cmd Spinner::Tick() const { return After(interval, SpinnerTickMsg{id_, tag_}); }

Cmd Spinner::Update(const Msg& msg) {
  const auto* t = std::any_cast<SpinnerTickMsg>(&msg);
  // A stale tick (an older tag) would make two tick chains run at once.
  if (!t || t->id != id_ || t->tag != tag_) return {};
  ++tag_;
  frame_ = frames.empty() ? 0 : (frame_ + 1) % frames.size();
  return Tick();
}

std::string Spinner::View() const { return frames.empty() ? "" : style.Render(frames[frame_]); }

}  // namespace mivra::term
