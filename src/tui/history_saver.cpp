/*
 * Converts chat messages to and from their stored form, and passes history snapshots to one writer
 * thread through a single slot. Save fills the slot; run empties it and writes without holding the
 * lock, so the caller never waits for the disk. Flush and run sleep on the same condition
 * variable, hence notify_all.
 */
#include "tui/history_saver.h"

#include "session/session.h"

namespace mivra::tui {

// Mirrors fromStored field by field: a field added to only one of them is lost over a save and a
// load.
std::vector<session::StoredMessage> toStored(const std::vector<agent::ChatMessage>& history) {
  std::vector<session::StoredMessage> out;
  out.reserve(history.size());
  for (const auto& m : history) {
    session::StoredMessage s;
    s.Role = m.Role;
    s.Content = m.Content;
    for (const auto& p : m.ContentParts) {
      session::StoredContentPart sp{p.Type, p.Text, std::nullopt};
      if (p.ImageURL) sp.ImageURL = session::StoredImageURL{p.ImageURL->URL};
      s.ContentParts.push_back(std::move(sp));
    }
    s.ReasoningContent = m.ReasoningContent;
    for (const auto& c : m.ToolCalls) {
      s.ToolCalls.push_back({c.ID, c.Type, c.Index, {c.Function.Name, c.Function.Arguments}});
    }
    s.ToolCallID = m.ToolCallID;
    s.Name = m.Name;
    s.ImagePaths = m.ImagePaths;
    s.WorkingMode = m.WorkingMode;
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<agent::ChatMessage> fromStored(const std::vector<session::StoredMessage>& stored) {
  std::vector<agent::ChatMessage> out;
  out.reserve(stored.size());
  for (const auto& s : stored) {
    agent::ChatMessage m;
    m.Role = s.Role;
    m.Content = s.Content;
    for (const auto& sp : s.ContentParts) {
      agent::ContentPart p{sp.Type, sp.Text, std::nullopt};
      if (sp.ImageURL) p.ImageURL = agent::ImageURL{sp.ImageURL->URL};
      m.ContentParts.push_back(std::move(p));
    }
    m.ReasoningContent = s.ReasoningContent;
    for (const auto& c : s.ToolCalls) {
      m.ToolCalls.push_back({c.ID, c.Type, c.Index, {c.Function.Name, c.Function.Arguments}});
    }
    m.ToolCallID = s.ToolCallID;
    m.Name = s.Name;
    m.ImagePaths = s.ImagePaths;
    m.WorkingMode = s.WorkingMode;
    out.push_back(std::move(m));
  }
  return out;
}

historySaver::~historySaver() {
  {
    // Set under the lock, or run could test its condition, miss the notification and sleep on
    // while join waits.
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void historySaver::Save(std::shared_ptr<session::Manager> store, std::vector<agent::ChatMessage> history) {
  if (!store) return;
  {
    std::lock_guard lock(mu_);
    // Replaces a job still waiting: with A being written and B in the slot, saving C drops B, and
    // A then C are written.
    pending_ = job{std::move(store), std::move(history)};
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  cv_.notify_all();
}

void historySaver::Flush() {
  std::unique_lock lock(mu_);
  // An empty slot is not enough: run clears it before the write starts, and busy_ covers that gap.
  cv_.wait(lock, [this] { return !pending_ && !busy_; });
}

void historySaver::OnFailure(std::function<void(const std::string&)> report) {
  std::lock_guard lock(mu_);
  report_ = std::move(report);
}

void historySaver::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return pending_ || stop_; });
    if (!pending_) return;  // stopping with nothing left to write
    job j = std::move(*pending_);
    pending_.reset();
    busy_ = true;
    lock.unlock();
    // A failed save leaves the in-memory history as it is; the next save retries.
    const base::Status saved = j.store->SaveGob("history.gob", toStored(j.history));
    lock.lock();
    // Runs with mu_ held, so the callback must not call back into this object. For good, bad, bad,
    // good, bad it is called twice.
    if (!saved.ok() && !failing_ && report_) report_(saved.error().Message());
    failing_ = !saved.ok();
    busy_ = false;
    cv_.notify_all();
  }
}

}  // namespace mivra::tui
