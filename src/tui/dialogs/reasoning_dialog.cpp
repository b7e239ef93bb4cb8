/*
 * Draws and drives a grid of four settings held in m.models. A key either moves the row cursor or
 * steps the value in that row; a step finds the current value in the row's choices, wraps to its
 * neighbour, changes the session's entry and then writes the config file. The row number alone
 * decides slot, field and choices, and drawing and stepping share that mapping. Closing the dialog
 * only hides it, since every step has already been applied.
 */
#include "tui/dialogs/reasoning_dialog.h"

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "config/config_files.h"
#include "tui/dialogs/dialog_parts.h"
#include "tui/overlay.h"
#include "tui/session_model.h"
#include "tui/styles.h"
#include "tui/texts.h"

namespace mivra::tui {

namespace {

// The empty string is a choice of its own, drawn as "default". The order here is the order of both
// stepping and drawing.
constexpr std::string_view kThinkingChoices[] = {"enabled", "disabled", ""};
constexpr std::string_view kEffortChoices[] = {"low", "medium", "high", "max", ""};

struct rowMeta {
  std::string slot, field;
  std::span<const std::string_view> choices;
};

// Rows 0 and 1 belong to flash, 2 and 3 to pro; even rows are thinking, odd rows effort. Row 3
// therefore gives pro and effort.
rowMeta reasoningRowMeta(int64_t row) {
  const std::string slot = row < 2 ? "flash" : "pro";
  if (row % 2 == 0) return {slot, "thinking", kThinkingChoices};
  return {slot, "effort", kEffortChoices};
}

const agent::ModelEntry& slotEntry(const model& m, const std::string& slot) {
  return slot == "pro" ? m.models.Pro : m.models.Flash;
}

std::string reasoningCurrentValue(const agent::ModelEntry& e, const std::string& field) {
  return field == "thinking" ? e.Thinking : e.ReasoningEffort;
}

}  // namespace

void openReasoningModal(model& m) {
  m.reasoningModalRow = 0;
  m.showReasoningModal = true;
}

void reasoningStepRow(model& m, int64_t row, int delta) {
  if (row < 0 || row > 3) return;
  const rowMeta meta = reasoningRowMeta(row);
  const auto list = meta.choices;
  const std::string cur = reasoningCurrentValue(slotEntry(m, meta.slot), meta.field);
  const auto n = static_cast<int64_t>(list.size());
  // A stored value that is not among the choices leaves j at 0, so it steps as if the first choice
  // were set.
  int64_t j = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (list[static_cast<size_t>(i)] == cur) j = i;
  }
  // The inner remainder can be negative in C++, so n is added before the outer one. Left from the
  // first of three choices gives (3 + -1) % 3 = 2, the last.
  const int64_t next = (n + (j + delta) % n) % n;
  applyReasoningCell(m, meta.slot, meta.field, std::string(list[static_cast<size_t>(next)]));
}

void applyReasoningCell(model& m, const std::string& slot, const std::string& field, const std::string& value) {
  agent::ModelEntry& e = slot == "pro" ? m.models.Pro : m.models.Flash;
  if (field == "effort") {
    e.ReasoningEffort = value;
  } else {
    e.Thinking = value;
  }
  // The session's entry has changed by now and stays changed when loading or saving fails. The
  // file is read again so that only the two slots are replaced and its other settings are written
  // back as loaded.
  auto loaded = config::Load();
  if (!loaded.ok()) {
    m.appendChat("System", "读取配置失败,本次推理参数仅在内存生效:" + loaded.error().Message());
    return;
  }
  config::Config cfg = loaded.value();
  cfg.Flash = m.models.Flash;
  cfg.Pro = m.models.Pro;
  // Vision is a run-time flag, never stored.
  cfg.Flash.Vision = cfg.Pro.Vision = false;
  if (auto st = config::Save(cfg); !st.ok()) m.appendChat("System", "保存配置失败:" + st.error().Message());
}

term::Cmd reasoningKey(model& m, const term::KeyMsg& k) {
  const std::string& n = k.name;
  if (stepListCursor(m.reasoningModalRow, 4, n)) return {};
  if (n == "left" || n == "h") {
    reasoningStepRow(m, m.reasoningModalRow, -1);
  } else if (n == "right" || n == "l") {
    reasoningStepRow(m, m.reasoningModalRow, +1);
  } else if (n == "enter" || n == "esc" || n == "ctrl+c") {
    m.showReasoningModal = false;
  }
  return {};
}

std::string reasoningModalBlock(const model& m) {
  const ColorRoles& c = colors();
  std::string out = dialogText(T("reasoning.modal.title"), c.colorAccent, true) + "\n\n";
  for (int64_t row = 0; row < 4; ++row) {
    const rowMeta meta = reasoningRowMeta(row);
    const bool cursor = row == m.reasoningModalRow;
    const std::string cur = reasoningCurrentValue(slotEntry(m, meta.slot), meta.field);
    out += std::string(cursor ? "▸ " : "  ") + dialogText(meta.slot, c.colorRule, true) +
           dialogText(" · " + meta.field, colorDim) + "\n    ";
    bool first = true;
    for (const std::string_view choice : meta.choices) {
      if (!first) out += "   ";
      first = false;
      const bool on = choice == cur;
      const std::string cell = std::string(on ? "●" : "○") + " " + std::string(choice.empty() ? "default" : choice);
      if (!cursor) {
        out += dialogText(cell, colorDim);
      } else {
        out += on ? dialogText(cell, 10, true) : dialogText(cell, c.colorText);
      }
    }
    out += "\n\n";
  }
  out += dialogText(T("reasoning.modal.footer"), colorDim);
  // A fixed 56 cells: the choice rows need them even on a narrow terminal.
  return wrapModal(out, 56, 60);
}

}  // namespace mivra::tui
