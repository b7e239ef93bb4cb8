// TEMPORARY: replaced by the ask card glue.
#include "tui/session_model.h"
namespace mivra::tui {
// Esc and ctrl+c end the pending question and then send reviewResultMsg through the loop; every
// other key is swallowed without a command or a change of state.
std::string askUserBlock(const std::vector<agent::AskQuestion>&, const std::vector<std::vector<bool>>&, int64_t, int64_t, bool, int) { return ""; }
std::string askRecord(const std::vector<agent::AskQuestion>&, const std::vector<std::vector<bool>>&, bool) { return ""; }
term::Cmd model::askKey(const term::KeyMsg& k) {
  if (k.name == "esc" || k.name == "ctrl+c") { answerAsk("", true, true); return term::Send(reviewResultMsg{}); }
  return {};
}
}
