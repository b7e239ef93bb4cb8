#pragma once
// The setup dialog that writes model.yaml, and the provider switch that
// rewrites it from a saved profile. Event-loop thread only.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/model_config.h"
#include "term/cmd.h"
#include "term/msg.h"
#include "term/textinput.h"

namespace mivra::tui {

class model;

term::TextInput newSetupKeyInput();
std::vector<term::TextInput> newSetupCustomFields();
// Focuses input i modulo the form's size, so moving past either end wraps.
void focusCustomField(model& m, int64_t i);
// The trimmed text as a decimal integer; def when it does not parse or is below 1.
int64_t atoiOr(std::string_view text, int64_t def);
// The two slots from the form, or the error line.
std::pair<config::Config, std::string> buildCustomConfig(const model& m);

void openSetupModal(model& m);
term::Cmd submitSetup(model& m);
term::Cmd setupKey(model& m, const term::KeyMsg& k);
std::string setupModalBlock(const model& m);

term::Cmd handleProviderCommand(model& m, const std::string& text);
term::Cmd applyProvider(model& m, const std::string& name);

// After a new configuration was loaded: the slots, the active slot, the
// vision flags and the write limit.
void adoptModels(model& m, const config::Config& cfg);
// The vision probes of the slots, then the balance probe.
term::Cmd probeCommands(model& m);

}  // namespace mivra::tui
