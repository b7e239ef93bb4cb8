/*
 * Runs a two-step form: step 0 picks a provider, step 1 takes one key for a preset or ten fields
 * for "custom". Enter in step 1 builds a config, saves it, loads it back and lets the session
 * adopt it; then the dialog closes and the probes go back to the caller as one command. The step
 * number and the chosen provider, both kept in the model, decide how a key is read and what is
 * drawn. A failure on the way sets setupErr and leaves the dialog open with its input intact.
 */
#include "tui/dialogs/setup_dialog.h"

#include "agent/compact.h"
#include "base/text.h"
#include "config/config_files.h"
#include "tools/registry.h"
#include "tui/dialogs/dialog_access.h"
#include "tui/dialogs/dialog_parts.h"
#include "tui/overlay.h"
#include "tui/probe_schedule.h"
#include "tui/session_model.h"
#include "tui/session_text.h"
#include "tui/status_panel.h"
#include "tui/styles.h"
#include "tui/texts.h"

namespace mivra::tui {

namespace {

struct formField {
  // Drawn as the row's label, and also what turns on masked input: newSetupCustomFields compares
  // it with "api_key".
  const char* key;
  const char* placeholder;
  bool optional;
};

constexpr const char* kKeyHint = "sk-...";

// Flash first, then Pro; each slot in the same five rows.
constexpr formField kCustomForm[] = {
    {"base_url", "https://api.example.com/v1", false}, {"model", "small-chat-model", false},
    {"api_key", kKeyHint, false},                       {"max_tokens", "8192", true},
    {"context_window", "131072", true},                 {"base_url", "https://api.example.com/v1", false},
    {"model", "large-reasoning-model", false},          {"api_key", kKeyHint, false},
    {"max_tokens", "8192", true},                       {"context_window", "131072", true},
};
// Ten rows, so kFormSize / 2 = 5 is the first Pro row, where the second heading is drawn.
// buildCustomConfig reads the slots at offsets 0 and 5, so the table's order and these offsets
// must change together.
constexpr int kFormSize = sizeof kCustomForm / sizeof kCustomForm[0];

// An index outside the list falls back to the first provider, which requires ProviderOrder to have
// at least one entry.
std::string_view curProvider(const model& m) {
  const auto& list = config::ProviderOrder;
  if (m.setupProviderIdx < 0 || m.setupProviderIdx >= static_cast<int64_t>(list.size())) return list[0];
  return list[static_cast<size_t>(m.setupProviderIdx)];
}

std::string providerDisplay(std::string_view id) {
  return id == "custom" ? T("setup.provider.custom") : std::string(id);
}

std::string configPathText() {
  auto p = config::Path();
  return p.ok() ? p.value() : std::string();
}

// A missing form or an index past its end reads as blank, so callers need only one test for "not
// filled in".
std::string fieldText(const model& m, int i) {
  if (!m.setupCustomFields || i >= static_cast<int>(m.setupCustomFields->size())) return "";
  return std::string(base::TrimSpace((*m.setupCustomFields)[static_cast<size_t>(i)].Value()));
}

// Back to step 0 with nothing typed; open says whether the dialog shows.
void resetSetup(model& m, bool open) {
  m.showSetup = open;
  // Cleared on opening as well as on closing, so a caller that wants a mandatory setup has to set
  // this flag after openSetupModal. setupProviderIdx is not reset and keeps the last choice.
  m.setupRequired = false;
  m.setupErr.clear();
  m.setupStep = 0;
  m.setupCustomFields.reset();
  m.setupFieldIdx = 0;
  m.setupInput.SetValue("");
  m.setupInput.Blur();
  // The chat input and the dialog trade focus here.
  if (open) {
    m.input.Blur();
  } else {
    m.input.Focus();
  }
}

void closeSetup(model& m) { resetSetup(m, false); }

// Blurs the inputs without clearing them. Enter in step 0 then starts step 1 with new or emptied
// fields, so text typed earlier does not come back.
void leaveStepOne(model& m) {
  m.setupStep = 0;
  m.setupErr.clear();
  m.setupInput.Blur();
  if (m.setupCustomFields) {
    for (auto& f : *m.setupCustomFields) f.Blur();
  }
}

// Esc goes back one level at a time: from step 1 to the provider list, and from there out of the
// dialog. A required setup stays open and shows an error instead.
term::Cmd setupEsc(model& m) {
  if (m.setupStep == 1) {
    leaveStepOne(m);
  } else if (m.setupRequired) {
    m.setupErr = T("setup.error.required");
  } else {
    closeSetup(m);
  }
  return {};
}

term::Cmd setupStepZeroKey(model& m, const std::string& n) {
  const auto count = static_cast<int64_t>(config::ProviderOrder.size());
  if (n == "down" || n == "j" || n == "right") {
    m.setupProviderIdx = (m.setupProviderIdx + 1) % count;
  } else if (n == "up" || n == "k" || n == "left") {
    // Adding count first keeps the left operand from going negative: with four providers, up from
    // index 0 gives (0 + 4 - 1) % 4 = 3.
    m.setupProviderIdx = (m.setupProviderIdx + count - 1) % count;
  } else if (n == "enter") {
    m.setupStep = 1;
    m.setupErr.clear();
    if (curProvider(m) == "custom") {
      m.setupCustomFields = newSetupCustomFields();
      m.setupFieldIdx = 0;
    } else {
      m.setupInput.SetValue("");
      m.setupInput.Focus();
    }
  }
  return {};
}

term::Cmd setupStepOneKey(model& m, const term::KeyMsg& k) {
  const std::string& n = k.name;
  // Dropped before any input sees it, so a space cannot be typed into a key, URL or model name.
  if (n == "space" || n == " ") return {};
  // Submits from whichever field has the focus, not just the last one.
  if (n == "enter") return submitSetup(m);
  if (curProvider(m) != "custom") {
    m.setupInput.Update(k);
    return {};
  }
  if (n == "up" || n == "shift+tab") {
    focusCustomField(m, m.setupFieldIdx - 1);
  } else if (n == "down" || n == "tab") {
    focusCustomField(m, m.setupFieldIdx + 1);
  } else if (m.setupCustomFields && m.setupFieldIdx < static_cast<int64_t>(m.setupCustomFields->size())) {
    (*m.setupCustomFields)[static_cast<size_t>(m.setupFieldIdx)].Update(k);
  }
  return {};
}

std::string setupCustomFormBlock(const model& m) {
  const ColorRoles& c = colors();
  std::string out;
  if (!m.setupCustomFields) return out;
  for (int i = 0; i < static_cast<int>(m.setupCustomFields->size()); ++i) {
    if (i == 0) out += dialogText("Flash", c.colorMuted, true) + "\n";
    if (i == kFormSize / 2) out += "\n" + dialogText("Pro", c.colorMuted, true) + "\n";
    const bool focused = i == m.setupFieldIdx;
    const int mark = focused ? c.colorAccent : c.colorMuted;
    std::string key = i < kFormSize ? kCustomForm[i].key : "";
    // Right-aligns the label in 14 columns: "model" gets 9 spaces, "context_window" none. The size
    // test stops the unsigned subtraction from wrapping for a longer key.
    key = std::string(key.size() < 14 ? 14 - key.size() : 0, ' ') + key;
    out += (focused ? dialogText("▸ ", c.colorAccent) : "  ") + dialogText(key, focused ? c.colorAccent : colorDim) + "  " +
           dialogText("[ ", mark) + (*m.setupCustomFields)[static_cast<size_t>(i)].View() + dialogText(" ]", mark);
    if (i + 1 < static_cast<int>(m.setupCustomFields->size())) out += "\n";
  }
  return out;
}

}  // namespace

term::TextInput newSetupKeyInput() {
  term::TextInput in;
  in.prompt = "> ";
  in.placeholder = kKeyHint;
  in.char_limit = 256;
  in.width = 50;
  in.echo = term::EchoMode::kPassword;
  return in;
}

std::vector<term::TextInput> newSetupCustomFields() {
  std::vector<term::TextInput> fields;
  for (const auto& f : kCustomForm) {
    term::TextInput in;
    in.placeholder = f.placeholder;
    in.char_limit = 256;
    in.width = 40;
    if (std::string_view(f.key) == "api_key") in.echo = term::EchoMode::kPassword;
    fields.push_back(std::move(in));
  }
  // Matches the setupFieldIdx of 0 that setupStepZeroKey sets along with the new fields; the two
  // must agree for the marker to show where typing goes.
  fields.front().Focus();
  return fields;
}

void focusCustomField(model& m, int64_t i) {
  if (!m.setupCustomFields || m.setupCustomFields->empty()) return;
  auto& fields = *m.setupCustomFields;
  const auto n = static_cast<int64_t>(fields.size());
  for (auto& f : fields) f.Blur();
  // Works for the one-step moves past either end: with ten fields, -1 gives (10 - 1) % 10 = 9, and
  // 10 gives 0.
  const int64_t idx = (n + i % n) % n;
  fields[static_cast<size_t>(idx)].Focus();
  m.setupFieldIdx = idx;
}

int64_t atoiOr(std::string_view text, int64_t def) {
  const std::string t(base::TrimSpace(text));
  if (t.empty()) return def;
  size_t used = 0;
  int64_t v = 0;
  // std::stoll throws both when there is no number and when it does not fit, and either case
  // yields def.
  try {
    v = std::stoll(t, &used, 10);
  } catch (...) {
    return def;
  }
  // stoll stops at the first character it can't use, so "8k" parses as 8 with used = 1; comparing
  // with the full length rejects it.
  if (used != t.size() || v < 1) return def;
  return v;
}

std::pair<config::Config, std::string> buildCustomConfig(const model& m) {
  config::Config cfg;
  // Just Flash's URL, model and key are mandatory. Blank Pro fields are filled further down.
  if (fieldText(m, 0).empty() || fieldText(m, 1).empty() || fieldText(m, 2).empty()) {
    return {cfg, T("setup.error.custom_flash")};
  }
  auto slot = [&m](int base) {
    config::ModelEntry e;
    e.BaseURL = fieldText(m, base);
    e.Model = fieldText(m, base + 1);
    e.APIKey = fieldText(m, base + 2);
    e.MaxTokens = atoiOr(fieldText(m, base + 3), 8192);
    e.ContextWindow = atoiOr(fieldText(m, base + 4), 131072);
    return e;
  };
  cfg.Flash = slot(0);
  cfg.Pro = slot(5);
  // Each of the three falls back by itself, so a Pro slot with only a model name uses Flash's URL
  // and key. The two limits do not follow Flash: left blank for Pro, max_tokens is 8192 even when
  // Flash was given 4096.
  if (cfg.Pro.BaseURL.empty()) cfg.Pro.BaseURL = cfg.Flash.BaseURL;
  if (cfg.Pro.Model.empty()) cfg.Pro.Model = cfg.Flash.Model;
  if (cfg.Pro.APIKey.empty()) cfg.Pro.APIKey = cfg.Flash.APIKey;
  return {cfg, ""};
}

void openSetupModal(model& m) { resetSetup(m, true); }

void adoptModels(model& m, const config::Config& cfg) {
  // Stored first because the vision flags and the write limit below are computed from m.models.
  m.models = cfg;
  // Flash becomes the active slot whenever it names a model, even if the user had pro active
  // before.
  const bool flash = !cfg.Flash.Model.empty();
  m.activeModelRole = flash ? "flash" : "pro";
  m.activeModelID = flash ? cfg.Flash.Model : cfg.Pro.Model;
  m.visionByModel = loadVisionCaps(m.models);
  tools::SetWriteContentLimit(agent::WriteContentLimitBytes(agent::WriteContentLimitFor(m.models)));
}

term::Cmd probeCommands(model& m) {
  // Removes the balance shown for the previous configuration before new probes run.
  m.balance.clear();
  const SessionServices& svc = DialogAccess::services(m);
  std::vector<term::Cmd> cmds;
  // When startupProbes is set it supplies the whole list, and balanceProbe is not called
  // separately. Empty commands are filtered out in both branches.
  if (svc.startupProbes) {
    for (auto& c : svc.startupProbes(m.models)) {
      if (c) cmds.push_back(std::move(c));
    }
  } else if (svc.balanceProbe) {
    if (auto c = svc.balanceProbe(m.models)) cmds.push_back(std::move(c));
  }
  if (cmds.empty()) return {};
  // One command is returned unwrapped; a batch is built only for two or more.
  if (cmds.size() == 1) return std::move(cmds.front());
  return term::Batch(std::move(cmds));
}

term::Cmd submitSetup(model& m) {
  const std::string provider(curProvider(m));
  config::Config cfg;
  if (provider == "custom") {
    auto [built, err] = buildCustomConfig(m);
    if (!err.empty()) {
      m.setupErr = err;
      return {};
    }
    cfg = built;
  } else {
    const std::string key(base::TrimSpace(m.setupInput.Value()));
    if (key.empty()) {
      m.setupErr = T("setup.error.empty");
      return {};
    }
    cfg = config::FromPreset(provider, key);
  }
  // Nothing in the session has changed yet, so a failed save leaves the old models in use and the
  // form ready for another Enter.
  if (auto st = config::Save(cfg); !st.ok()) {
    m.setupErr = fillText(T("setup.error.save"), {st.error().Message()});
    return {};
  }
  (void)config::SaveProvider(provider, cfg);
  auto loaded = config::Load();
  if (!loaded.ok()) {
    m.setupErr = fillText(T("setup.error.reload"), {loaded.error().Message()});
    return {};
  }
  // Adopting comes before probeCommands, which hands m.models to the probes.
  adoptModels(m, loaded.value());
  closeSetup(m);
  m.appendChat("System", T("setup.saved_to") + configPathText());
  return probeCommands(m);
}

term::Cmd setupKey(model& m, const term::KeyMsg& k) {
  // Quits the whole program from either step, which is also the way out of a required setup that
  // Esc refuses to close.
  if (k.name == "ctrl+c") return term::Quit();
  if (k.name == "esc") return setupEsc(m);
  if (m.setupStep == 0) return setupStepZeroKey(m, k.name);
  return setupStepOneKey(m, k);
}

std::string setupModalBlock(const model& m) {
  const ColorRoles& c = colors();
  auto path = config::Path();
  const std::string shown = path.ok() ? abbreviatePath(path.value(), 48) : "~/.mivra/model.yaml";
  std::string out = dialogText(T("setup.title"), c.colorAccent, true) +
                    dialogText("  (" + fillText(T("setup.save_path_hint"), {shown}) + ")", c.colorMuted) + "\n\n";
  const std::string_view provider = curProvider(m);
  if (m.setupStep == 0) {
    out += dialogText(T("setup.provider_label"), c.colorMuted);
    for (size_t i = 0; i < config::ProviderOrder.size(); ++i) {
      const std::string name = providerDisplay(config::ProviderOrder[i]);
      out += "\n";
      out += static_cast<int64_t>(i) == m.setupProviderIdx ? dialogText("  ▸ " + name, c.colorAccent, true)
                                                           : dialogText("    " + name, colorDim);
    }
  } else {
    out += dialogText(T("setup.cur_provider") + " " + providerDisplay(provider), colorDim) + "\n\n";
    if (provider == "custom") {
      out += setupCustomFormBlock(m);
    } else {
      out += dialogText(T("setup.input_label"), c.colorMuted) + "\n  " + m.setupInput.View();
    }
  }
  if (!m.setupErr.empty()) out += "\n\n" + dialogText("✗ " + m.setupErr, 9);
  const char* footer = m.setupStep == 0          ? "setup.footer.step_provider"
                       : provider == "custom" ? "setup.footer.step_custom"
                                              : "setup.footer.step_preset";
  out += "\n\n" + dialogText(T(footer), c.colorMuted);
  return wrapModal(out, 72, static_cast<int>(m.width));
}

}  // namespace mivra::tui
