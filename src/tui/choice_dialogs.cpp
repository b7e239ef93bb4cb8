// Choice dialogs: a title, the options with a cursor, a footer; the arrow
// keys move, Enter applies the option under the cursor, Esc closes.

#include "tui/choice_dialogs.h"

#include "term/style.h"
#include "tui/commands.h"
#include "tui/dialogs/setup_dialog.h"
#include "tui/overlay.h"
#include "tui/styles.h"
#include "tui/texts.h"

namespace mivra::tui {

namespace {

// One row of the dialog table. The member pointers name the flag and the cursor in the model, so
// the same drawing and key code serves every dialog; optionKeys[i] is the label of values[i], and
// the two lists must have equal length.
struct Dialog {
  bool model::*open;
  int64_t model::*cursor;
  std::string_view title;
  std::vector<std::string_view> optionKeys;
  std::vector<std::string_view> values;
  std::string_view footer;
  int width;
  bool takesFocus;
  // When set, the options are these names, shown as they are (the saved
  // provider profiles), in place of optionKeys and values.
  std::vector<std::string> model::*names = nullptr;
};

// For the fixed dialogs the length of values decides, and optionText then indexes optionKeys with
// the same numbers.
size_t optionCount(const model& m, const Dialog& d) { return d.names ? (m.*d.names).size() : d.values.size(); }

std::string optionText(const model& m, const Dialog& d, size_t i) {
  return d.names ? (m.*d.names)[i] : T(d.optionKeys[i]);
}

std::string optionValue(const model& m, const Dialog& d, size_t i) {
  return d.names ? (m.*d.names)[i] : std::string(d.values[i]);
}

// In overlay order: later ones are drawn on top.
const std::vector<Dialog>& dialogs() {
  // keyOrder refers to these rows by position, so inserting or moving one means adjusting the
  // indices there as well.
  static const std::vector<Dialog> d = {
      {&model::showLangModal, &model::langModalIdx, "lang.title", {"lang.option.zh", "lang.option.en"},
       {"zh", "en"}, "lang.footer", 42, false, nullptr},
      {&model::showWorkingModeModal, &model::workingModeModalIdx, "workingmode.title",
       {"workingmode.opt.velmaris", "workingmode.opt.openspec", "workingmode.opt.superpowers"},
       {"velmaris", "openspec", "superpowers"}, "lang.footer", 42, true, nullptr},
      {&model::showModelModal, &model::modelModalIdx, "model.modal.title",
       {"model.opt.auto", "model.opt.flash", "model.opt.pro"}, {"auto", "flash", "pro"}, "model.footer", 52, false,
       nullptr},
      {&model::showSandboxModal, &model::sandboxModalIdx, "sandbox.title",
       {"sandbox.opt.native", "sandbox.opt.off", "sandbox.opt.docker"}, {"native", "off", "docker"}, "lang.footer",
       42, true, nullptr},
      {&model::showProviderModal, &model::providerModalIdx, "provider.title", {}, {}, "lang.footer", 42, false,
       &model::providerNames},
  };
  return d;
}

// The order in which the open dialogs are offered a key: language, provider
// list, working mode, model, sandbox.
const std::vector<const Dialog*>& keyOrder() {
  // The pointers stay valid because the table is a static const vector that is never resized.
  static const std::vector<const Dialog*> order = [] {
    const auto& d = dialogs();
    // A dialog missing from this list would be drawn but never be offered a key.
    return std::vector<const Dialog*>{&d[0], &d[4], &d[1], &d[2], &d[3]};
  }();
  return order;
}

std::string block(const model& m, const Dialog& d) {
  const auto& c = colors();
  std::string out = term::Style().Bold().Foreground(c.colorAccent).Render(T(d.title)) + "\n\n";
  for (size_t i = 0; i < optionCount(m, d); ++i) {
    // A cursor outside the options highlights no row.
    if (static_cast<int64_t>(i) == m.*d.cursor) {
      out += term::Style().Bold().Foreground(10).Background(236).Render("▸ " + optionText(m, d, i));
    } else {
      out += term::Style().Foreground(c.colorText).Render("  " + optionText(m, d, i));
    }
    out += "\n";
  }
  out += "\n" + term::Style().Foreground(colorDim).Render(T(d.footer));
  return wrapModal(out, d.width, static_cast<int>(m.width));
}

// The address of the open flag identifies the dialog. A new table row needs its own branch here,
// or Enter closes the dialog with no effect. The language, working mode and model switches finish
// at once and give an empty command.
term::Cmd apply(model& m, const Dialog& d, const std::string& value) {
  if (d.open == &model::showLangModal) applyLang(m, value);
  else if (d.open == &model::showWorkingModeModal) applyWorkingMode(m, value);
  else if (d.open == &model::showModelModal) applyModelPin(m, value);
  else if (d.open == &model::showSandboxModal) return applySandboxMode(m, value);
  else if (d.open == &model::showProviderModal) return applyProvider(m, value);
  return {};
}

term::Cmd dialogKey(model& m, const Dialog& d, const std::string& key) {
  int64_t& cur = m.*d.cursor;
  // With no saved profiles last is -1: the down key cannot move the cursor, and Enter closes the
  // dialog without applying anything.
  const auto last = static_cast<int64_t>(optionCount(m, d)) - 1;
  if (key == "up" || key == "k") {
    if (cur > 0) --cur;
  } else if (key == "down" || key == "j") {
    if (cur < last) ++cur;
  } else if (key == "enter") {
    // The dialog is closed and the focus handed back before the choice is applied, so whatever the
    // apply function then does to the model is not overwritten here.
    m.*d.open = false;
    if (d.takesFocus) m.input.Focus();
    // The range is checked again because the cursor lives in the model apart from the list it
    // points into.
    if (cur >= 0 && cur <= last) return apply(m, d, optionValue(m, d, static_cast<size_t>(cur)));
  } else if (key == "esc" || key == "ctrl+c") {
    m.*d.open = false;
    if (d.takesFocus) m.input.Focus();
  }
  // Keys without a meaning here end up at this return as well; choiceDialogKey wraps the empty
  // command in a filled optional, so an open dialog swallows them.
  return {};
}

}  // namespace

std::vector<std::string> choiceDialogBlocks(const model& m) {
  std::vector<std::string> out;
  for (const auto& d : dialogs()) {
    if (m.*d.open) out.push_back(block(m, d));
  }
  return out;
}

bool choiceDialogOpen(const model& m) {
  for (const auto& d : dialogs()) {
    if (m.*d.open) return true;
  }
  return false;
}

std::optional<term::Cmd> choiceDialogKey(model& m, const term::KeyMsg& k) {
  // The first open dialog in key order gets the key and the others do not see it, whatever the
  // drawing order is.
  for (const Dialog* d : keyOrder()) {
    if (m.*d->open) return dialogKey(m, *d, k.name);
  }
  return std::nullopt;
}

}  // namespace mivra::tui
