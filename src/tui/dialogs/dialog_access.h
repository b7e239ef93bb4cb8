#pragma once
// What the dialogs need of the session beyond its public state.

#include "tui/session_model.h"

namespace mivra::tui {

struct DialogAccess {
  static const SessionServices& services(const model& m) { return m.svc_; }
  // A pending save would otherwise land in the conversation switched to.
  static void flushHistory(model& m) { m.saver_.Flush(); }
  static void restoreModelPin(model& m, const std::string& pin) { m.restoreModelPin(pin); }
  static void layoutWidgets(model& m) { m.layoutWidgets(); }
  static bool busy(const model& m) { return m.isBusy(); }
};

}  // namespace mivra::tui
