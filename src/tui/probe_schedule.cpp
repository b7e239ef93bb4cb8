/*
 * Builds the background commands that ask the configured model endpoints for their balance and for
 * image support, and keeps the answers about images. A command carries copies of what it needs and
 * reports through a message. The loop records image answers under the endpoint key, and the same
 * key later finds the flag when a turn's slots are prepared. A generation counter, raised at each
 * turn end, makes delayed balance probes from earlier turns lapse.
 */
#include "tui/probe_schedule.h"

namespace mivra::tui {

namespace {

// Flash first; unnamed slots and repeats of an endpoint left out.
std::vector<agent::ModelEntry> distinctNamedSlots(const agent::ModelConfig& cfg) {
  std::vector<agent::ModelEntry> out;
  for (const agent::ModelEntry* slot : {&cfg.Flash, &cfg.Pro}) {
    if (slot->Model.empty()) continue;
    // Comparing with the front is enough, since the list holds at most the Flash slot when Pro is
    // examined.
    if (!out.empty() && endpointKey(out.front()) == endpointKey(*slot)) continue;
    out.push_back(*slot);
  }
  return out;
}

}  // namespace

// The key also names entries in the saved preferences, so changing its form would orphan the flags
// already stored.
std::string endpointKey(const agent::ModelEntry& slot) { return slot.Model + "@" + slot.BaseURL; }

term::Cmd balanceProbeCmd(const agent::ModelConfig& cfg, const ProbeFns& fns) {
  const agent::ModelEntry& slot = cfg.Flash.APIKey.empty() ? cfg.Pro : cfg.Flash;
  if (slot.APIKey.empty() || slot.BaseURL.empty()) return {};
  // The slot is captured by value: cfg belongs to the caller and may be gone when the command
  // runs.
  return term::Cmd([slot, probe = fns.balance, limit = fns.balanceLimit]() -> term::Msg {
    auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), limit);
    auto report = probe(ctx, slot);
    cancel();
    // A failure gives an empty message, so the loop gets no balance to replace the previous one
    // with.
    if (!report.ok()) return {};
    return balanceMsg{report->Text, report->Supported};
  });
}

term::Cmd balanceSettleCmd(int64_t gen) { return term::After(kBalanceSettleDelay, balanceSettleTickMsg{gen}); }

std::vector<term::Cmd> visionProbeCmds(const agent::ModelConfig& cfg, const ProbeFns& fns) {
  std::vector<term::Cmd> cmds;
  for (const agent::ModelEntry& slot : distinctNamedSlots(cfg)) {
    cmds.emplace_back([slot, probe = fns.vision, limit = fns.visionLimit]() -> term::Msg {
      auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), limit);
      auto vision = probe(ctx, slot);
      cancel();
      if (!vision.ok()) return {};
      return visionCapMsg{endpointKey(slot), *vision};
    });
  }
  return cmds;
}

VisionTable loadVisionCaps(const agent::ModelConfig& cfg, const meta& prefs) {
  VisionTable table;
  for (const agent::ModelEntry& slot : distinctNamedSlots(cfg)) {
    const std::string key = endpointKey(slot);
    // An endpoint with no saved flag stays out of the table, where it reads as false.
    if (auto it = prefs.ModelCaps.find(key); it != prefs.ModelCaps.end()) table[key] = it->second.Vision;
  }
  return table;
}

VisionTable loadVisionCaps(const agent::ModelConfig& cfg) { return loadVisionCaps(cfg, metaGet()); }

void applyVisionCap(VisionTable& table, const std::string& key, bool vision, MetaStore& prefs) {
  table[key] = vision;
  prefs.Update([&](meta& m) { m.ModelCaps[key] = modelCaps{vision}; });
}

void applyVisionCap(VisionTable& table, const std::string& key, bool vision) {
  applyVisionCap(table, key, vision, metaStore());
}

agent::ModelConfig withVision(agent::ModelConfig cfg, const VisionTable& table) {
  for (agent::ModelEntry* slot : {&cfg.Flash, &cfg.Pro}) {
    auto it = table.find(endpointKey(*slot));
    // Assigned in both cases, so a flag already set in cfg is cleared when the table has no entry.
    // cfg is the function's own copy.
    slot->Vision = it != table.end() && it->second;
  }
  return cfg;
}

std::string balanceText(const balanceMsg& msg) { return msg.supported ? msg.display : "-"; }

term::Cmd ProbeSchedule::Start(const agent::ModelConfig& cfg) const {
  std::vector<term::Cmd> cmds = visionProbeCmds(cfg, fns_);
  cmds.insert(cmds.begin(), balanceProbeCmd(cfg, fns_));
  return term::Batch(std::move(cmds));
}

term::Cmd ProbeSchedule::TurnEnded(const agent::ModelConfig& cfg) {
  // Raised before the settle command is made, so that the timer carries the new number. If turns
  // end as generations 1 and 2, tick 1 finds the counter at 2 and does nothing, and tick 2 probes.
  ++balanceGen_;
  return term::Batch({balanceProbeCmd(cfg, fns_), balanceSettleCmd(balanceGen_)});
}

term::Cmd ProbeSchedule::SettleTick(const balanceSettleTickMsg& tick, const agent::ModelConfig& cfg) const {
  if (tick.gen != balanceGen_) return {};
  // Uses the slots passed with the tick, not those of the turn end that set the timer.
  return balanceProbeCmd(cfg, fns_);
}

}  // namespace mivra::tui
