#pragma once
// The reasoning dialog: thinking and effort of each slot, applied and saved
// at every step. Event-loop thread only; the file is written synchronously.

#include <cstdint>
#include <string>

#include "term/cmd.h"
#include "term/msg.h"

namespace mivra::tui {

class model;

void openReasoningModal(model& m);
void reasoningStepRow(model& m, int64_t row, int delta);
void applyReasoningCell(model& m, const std::string& slot, const std::string& field, const std::string& value);
term::Cmd reasoningKey(model& m, const term::KeyMsg& k);
std::string reasoningModalBlock(const model& m);

}  // namespace mivra::tui
