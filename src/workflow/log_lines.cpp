/*
 * Gathers log lines into pieces for the sink. add() counts each line against the caps and flushes
 * when the piece is large or 100 ms have passed since the last flush; finish() adds the count of
 * lines left out.
 */
#include "workflow/log_lines.h"

namespace mivra::workflow {
namespace {

// Lines closer together than this are written together.
constexpr auto kGatherFor = std::chrono::milliseconds(100);
// A gathered piece is written once it is this large.
constexpr size_t kMaxPiece = size_t{16} << 10;

}  // namespace

void LogLines::add(const std::string& line) {
  const std::string item = "- " + line + "\n";
  std::lock_guard lock(mu_);
  if (shown_ >= kMaxShownLogLines || shownBytes_ + item.size() > kMaxShownLogBytes) {
    // Only the first refused line leaves this marker; later ones just raise the count finish()
    // reports.
    if (dropped_++ == 0) pending_ += "- …(log 行太多,之后的 log 不再显示)\n";
  } else {
    ++shown_;
    shownBytes_ += item.size();
    pending_ += item;
  }
  const auto now = std::chrono::steady_clock::now();
  if (pending_.size() >= kMaxPiece || now - lastFlush_ >= kGatherFor) flushLocked();
}

void LogLines::flush() {
  std::lock_guard lock(mu_);
  flushLocked();
}

void LogLines::flushLocked() {
  lastFlush_ = std::chrono::steady_clock::now();
  if (pending_.empty()) return;
  std::string piece;
  piece.swap(pending_);
  // Called with mu_ held, which keeps pieces in order; a sink that called back into this object
  // would deadlock.
  sink_(piece);
}

void LogLines::finish() {
  std::lock_guard lock(mu_);
  if (finished_) return;
  finished_ = true;
  if (dropped_ > 0) pending_ += "- …(共 " + std::to_string(dropped_) + " 行 log 未显示)\n";
  flushLocked();
}

}  // namespace mivra::workflow
