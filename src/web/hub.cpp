#include "web/hub.h"

#include <algorithm>

namespace mivra::web {

void Subscription::Cancel() {
  if (hub_ == nullptr) return;
  hub_->unsubscribe(queue_);
  hub_ = nullptr;
}

Hub::Hub(std::string flash, std::string pro, std::string workspace, std::string lang) {
  snap_.Models = ModelsInfo{std::move(flash), std::move(pro), "flash"};
  snap_.Workspace = std::move(workspace);
  snap_.Lang = std::move(lang);
  snap_.Routing = "auto";
  snap_.Mode = "review";
  snap_.Sandbox = "native";
  snap_.WorkingMode = "velmaris";
}

void Hub::Broadcast(Event ev) {
  std::lock_guard lock(mu_);
  sendLocked(std::make_shared<const Event>(applyLocked(std::move(ev))));
}

void Hub::SetModels(std::string flash, std::string pro, std::string role) {
  std::lock_guard lock(mu_);
  snap_.Models = ModelsInfo{flash, pro, role};
  Event ev;
  ev.Kind = "models";
  ev.Flash = std::move(flash);
  ev.Pro = std::move(pro);
  ev.Role = std::move(role);
  sendLocked(std::make_shared<const Event>(std::move(ev)));
}

Subscription Hub::Subscribe() {
  auto q = std::make_shared<EventQueue>(kSubscriberQueueSlots);
  std::lock_guard lock(mu_);
  auto next = std::make_shared<Clients>(*clients_);
  next->push_back(q);
  clients_ = std::move(next);
  if (!fanout_.joinable()) fanout_ = std::thread([this] { fanOut(); });
  // Registered and copied under the lock Broadcast holds, and events reach
  // the hub's thread in that order: every event is either in the copy or
  // in the queue, never both and never neither.
  return Subscription(this, q, snap_);
}

Snapshot Hub::SnapshotCopy() const {
  std::lock_guard lock(mu_);
  return snap_;
}

std::string Hub::Lang() const {
  std::lock_guard lock(mu_);
  return snap_.Lang;
}

size_t Hub::SubscriberCount() const {
  std::lock_guard lock(mu_);
  return clients_->size();
}

void Hub::unsubscribe(const std::shared_ptr<EventQueue>& q) {
  std::lock_guard lock(mu_);
  (void)removeLocked(q);  // not registered: already dropped and closed by the hub
}

bool Hub::removeLocked(const std::shared_ptr<EventQueue>& q) {
  auto it = std::find(clients_->begin(), clients_->end(), q);
  if (it == clients_->end()) return false;
  auto next = std::make_shared<Clients>(clients_->begin(), it);
  next->insert(next->end(), std::next(it), clients_->end());
  clients_ = std::move(next);
  q->Close();
  return true;
}

void Hub::sendLocked(std::shared_ptr<const Event> ev) {
  if (clients_->empty()) return;
  bool handed = false;
  {
    std::lock_guard out(outMu_);
    if (out_.size() < kSubscriberQueueSlots) {
      out_.push_back(Delivery{std::move(ev), clients_});
      ++handed_;
      handed = true;
    }
  }
  if (handed) {
    outReady_.notify_one();
    return;
  }
  // The hub's thread is a whole queue behind: every browser starts again
  // from a fresh snapshot rather than the session loop waiting for it.
  for (const auto& q : *clients_) q->Close();
  clients_ = std::make_shared<const Clients>();
}

void Hub::appendStreamedLocked(const std::string& role, int64_t& open, const std::string& text) {
  if (open < 0) {
    snap_.Messages.emplace_back().Role = role;
    open = static_cast<int64_t>(snap_.Messages.size()) - 1;
  }
  snap_.Messages[static_cast<size_t>(open)].Content += text;
}

void Hub::applyToolResultLocked(Event& ev) {
  const std::string status = ev.Success.value_or(false) ? "done" : "failed";
  for (auto it = snap_.ToolCalls.rbegin(); it != snap_.ToolCalls.rend(); ++it) {
    if (it->Name != ev.Name || it->Status != "running") continue;
    it->Status = status;
    it->Output = ev.Output;
    ev.ID = it->ID;
    break;
  }
  for (auto it = snap_.Messages.rbegin(); it != snap_.Messages.rend(); ++it) {
    if (it->Role != "tool" || it->Status != "running" || it->Name != ev.Name) continue;
    it->Status = status;
    it->Output = ev.Output;
    break;
  }
}

}  // namespace mivra::web
