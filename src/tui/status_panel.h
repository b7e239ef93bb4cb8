#pragma once
// The right status panel: banner, workspace, endpoint and balance, routing,
// model, topic, context usage, permission mode, code graph, sandbox, working
// mode, plan progress and help, drawn from plain values. Pure: the session
// fills PanelState from its own state and from the services it owns (session
// store, code-graph status, sandbox mode) before each frame.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent/chat_message.h"
#include "agent/model_entry.h"
#include "tui/plan_view.h"

namespace mivra::tui {

// What the panel shows, named as the session state names it. Pointers refer
// to the session state and live for one frame.
struct PanelState {
  std::string banner;       // the banner drawn 30 cells wide
  std::string versionLine;  // the version line drawn 30 cells wide
  std::string workspace;
  std::optional<std::string> sessionID;  // absent when the session store could not be opened
  const agent::ModelConfig* models = nullptr;
  std::string balance;   // "" until the first probe answers, "-" when the provider has none
  std::string modelPin;  // "auto", "flash" or "pro"; "" counts as "auto"
  std::string activeModelID;
  std::string topic;
  std::optional<agent::UsageInfo> lastUsage;
  std::string mode;
  std::string codegraphStatus = "idle";  // the code-graph status token
  std::string sandboxMode;               // "native", "off" or "docker"; "" counts as "native"
  std::string workingMode;
  const planState* plan = nullptr;
  std::string planKind;  // "todo" or "createplan"
};

// The panel's lines joined by line feeds, before the panel's own width,
// height and padding are applied.
std::string rightPanelView(const PanelState& s);

// Everything rightPanelView(s) is drawn from, the theme, the interface
// language and the home directory included, as one string: equal keys draw
// equal panels. A field added to PanelState goes in here too.
std::string panelKey(const PanelState& s);

// rightPanelView laid out as the frame's right column: width cells wide with
// one column of padding on each side, long lines wrapped inside, exactly
// height lines (the lower sections dropped on short terminals). "" when the
// panel is hidden (width 0) or height is not positive.
std::string renderStatusPanel(const PanelState& s, int width, int height);

// "1.5K" from 1024 up, else the plain number.
std::string formatTokenCount(int64_t n);

// path with the home directory written as "~", shortened to about budget
// bytes (the "…" counted as one) by cutting its middle or its head, keeping
// the last path element where it fits. Cuts never split a UTF-8 sequence.
std::string abbreviatePath(std::string_view path, int budget);

}  // namespace mivra::tui
