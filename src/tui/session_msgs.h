#pragma once
// Messages of the interactive session's event loop that the session itself
// defines: turn-channel reads, timers, background results and the web
// panel's actions. Each is a plain copyable record.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "agent/turn_messages.h"
#include "tui/probe_schedule.h"
#include "tui/release_check.h"
#include "web/services.h"

namespace mivra::tui {

// One read of a turn channel, tagged with the channel it was started on so
// that a message of an abandoned turn can never pass for the current one's.
// msg is empty when the channel was closed and drained.
struct streamReadMsg {
  std::shared_ptr<agent::TurnChan> ch;
  std::optional<agent::StreamMsg> msg;
};

// After an approval or an answer was sent: resume reading the turn.
struct reviewResultMsg {};
// The prompt size of a finished turn, counted off the loop; id names the
// count the turn end waits for.
struct promptCountMsg {
  uint64_t id = 0;
  int64_t tokens = 0;
};
struct cursorBlinkTickMsg {};
struct copyHintClearMsg {};
// A history save failed (the first of a run of failures).
struct historySaveFailedMsg {
  std::string error;
};

// The web panel's actions, one record per callback.
struct webInputMsg {
  std::string text;
};
struct webReviewMsg {
  bool approve = false;
};
struct webAskAnswerMsg {
  std::string answer;
};
struct webInterruptMsg {};
struct webCompactMsg {};
struct webMcpAddMsg {
  web::McpServerConfig cfg;
};
struct webMcpDeleteMsg {
  std::string name;
};
struct webNewSessionMsg {};
struct webSwitchSessionMsg {
  std::string id;
};
struct webRenameSessionMsg {
  std::string id;
  std::string title;
};
struct webDeleteSessionMsg {
  std::string id;
};
struct webSetModelMsg {
  std::string role;
};
struct webSetModeMsg {
  std::string mode;
};
struct webSetSandboxMsg {
  std::string mode;
};
struct webSetWorkingModeMsg {
  std::string mode;
};
struct webSetLangMsg {
  std::string lang;
};

}  // namespace mivra::tui
