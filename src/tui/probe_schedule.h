#pragma once
// The balance and vision probes of the interactive session: the background
// commands that run them, when they run, and the table of endpoints that
// read images with its cache in the preferences.
//
// Threads: ProbeSchedule and the table functions belong to the event-loop
// thread. The commands they return run on threads of their own with a copy
// of the slot they probe and share nothing; each probe runs under a time
// limit, so none outlives it, and its answer comes back as a message.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "agent/model_entry.h"
#include "agent/probes.h"
#include "base/context.h"
#include "term/cmd.h"
#include "tui/meta.h"

namespace mivra::tui {

// A balance probe's answer.
struct balanceMsg {
  std::string display;
  bool supported = false;
};
// The settle timer of generation gen went off.
struct balanceSettleTickMsg {
  int64_t gen = 0;
};
// Whether the endpoint of key reads images.
struct visionCapMsg {
  std::string key;
  bool vision = false;
};

// The settle probe comes this long after the latest turn end.
inline constexpr std::chrono::seconds kBalanceSettleDelay{300};

// "<model>@<base URL>", as written.
std::string endpointKey(const agent::ModelEntry& slot);

// Endpoint key to "reads images"; a missing key counts as false.
using VisionTable = std::map<std::string, bool>;

// The probes and their limits; tests put their own in.
struct ProbeFns {
  std::function<base::Result<agent::BalanceReport>(const base::Context&, const agent::ModelEntry&)> balance =
      agent::ProbeBalance;
  std::function<base::Result<bool>(const base::Context&, const agent::ModelEntry&)> vision = agent::ProbeVision;
  std::chrono::milliseconds balanceLimit{std::chrono::seconds(15)};
  std::chrono::milliseconds visionLimit{std::chrono::seconds(60)};
};

// The balance of Flash, or of Pro when Flash has no API key; no command when
// the chosen slot lacks its key or base URL. A failed probe delivers nothing.
term::Cmd balanceProbeCmd(const agent::ModelConfig& cfg, const ProbeFns& fns = {});
// Delivers balanceSettleTickMsg{gen} after kBalanceSettleDelay.
term::Cmd balanceSettleCmd(int64_t gen);
// One command per distinct named endpoint, Flash first, each delivering a
// visionCapMsg; a failed probe delivers nothing.
std::vector<term::Cmd> visionProbeCmds(const agent::ModelConfig& cfg, const ProbeFns& fns = {});

// The cached flags of the configured endpoints only.
VisionTable loadVisionCaps(const agent::ModelConfig& cfg, const meta& prefs);
VisionTable loadVisionCaps(const agent::ModelConfig& cfg);
// Records the flag in the table and in the preferences' model_caps.
void applyVisionCap(VisionTable& table, const std::string& key, bool vision, MetaStore& prefs);
void applyVisionCap(VisionTable& table, const std::string& key, bool vision);
// The slots as a turn takes them: each Vision flag from the table.
agent::ModelConfig withVision(agent::ModelConfig cfg, const VisionTable& table);

// The status panel's balance text: the display when supported, else "-".
std::string balanceText(const balanceMsg& msg);

// When the balance is probed. Owned by the event-loop thread; the commands it
// returns are the loop's to run.
class ProbeSchedule {
 public:
  explicit ProbeSchedule(ProbeFns fns = {}) : fns_(std::move(fns)) {}

  // At start, and after the setup dialog or a provider switch with the new
  // slots: the balance and every endpoint's vision.
  term::Cmd Start(const agent::ModelConfig& cfg) const;
  // A turn ended normally and no automatic compaction starts: a probe now
  // and a settle probe later, which a later turn end replaces.
  term::Cmd TurnEnded(const agent::ModelConfig& cfg);
  // A probe only for the latest settle timer.
  term::Cmd SettleTick(const balanceSettleTickMsg& tick, const agent::ModelConfig& cfg) const;

  int64_t balanceGen() const { return balanceGen_; }

 private:
  ProbeFns fns_;
  int64_t balanceGen_ = 0;
};

}  // namespace mivra::tui
