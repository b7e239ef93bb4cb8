// The provider switch: /provider with a name, or the list dialog's Enter.

#include "base/text.h"
#include "config/config_files.h"
#include "tui/dialogs/setup_dialog.h"
#include "tui/session_model.h"
#include "tui/session_text.h"
#include "tui/texts.h"
#include "web/hub.h"

namespace mivra::tui {

// The command word itself is words[0], so "/provider Foo" applies the profile "foo" at once, while
// a bare "/provider" opens the dialog. Words after the name are ignored. A profile list that fails
// to load or is empty ends the command with a chat line on either path.
term::Cmd handleProviderCommand(model& m, const std::string& text) {
  auto names = config::ProviderNames();
  if (!names.ok()) {
    m.appendChat("System", fillText(T("provider.error.load"), {names.error().Message()}));
    return {};
  }
  if (names.value().empty()) {
    m.appendChat("System", T("provider.empty"));
    return {};
  }
  const auto words = base::Fields(base::TrimSpace(text));
  if (words.size() >= 2) return applyProvider(m, base::ToLower(words[1]));
  m.providerNames = names.value();
  m.providerModalIdx = 0;
  // Places the cursor on the first profile whose Flash and Pro model names both equal those in
  // use. A profile that fails to load is passed over without a message, and with no match the
  // cursor stays at 0.
  for (size_t i = 0; i < m.providerNames.size(); ++i) {
    auto profile = config::LoadProvider(m.providerNames[i]);
    if (!profile.ok() || !profile.value()) continue;
    const config::Config& p = *profile.value();
    if (p.Flash.Model == m.models.Flash.Model && p.Pro.Model == m.models.Pro.Model) {
      m.providerModalIdx = static_cast<int64_t>(i);
      break;
    }
  }
  m.showProviderModal = true;
  return {};
}

term::Cmd applyProvider(model& m, const std::string& name) {
  auto profile = config::LoadProvider(name);
  if (!profile.ok()) {
    m.appendChat("System", fillText(T("provider.error.load"), {profile.error().Message()}));
    return {};
  }
  if (!profile.value()) {
    m.appendChat("System", fillText(T("provider.unknown"), {name}));
    return {};
  }
  if (auto st = config::Save(*profile.value()); !st.ok()) {
    m.appendChat("System", fillText(T("provider.error.save"), {st.error().Message()}));
    return {};
  }
  // The session adopts what Load returns from the file just written, not the profile object
  // itself.
  auto loaded = config::Load();
  if (!loaded.ok()) {
    m.appendChat("System", fillText(T("provider.error.save"), {loaded.error().Message()}));
    return {};
  }
  adoptModels(m, loaded.value());
  m.appendChat("System", fillText(T("provider.switched"), {name, m.models.Flash.Model, m.models.Pro.Model}));
  // Has to follow adoptModels, which sets the names and the role sent here.
  if (m.hub) m.hub->SetModels(m.models.Flash.Model, m.models.Pro.Model, m.activeModelRole);
  return probeCommands(m);
}

}  // namespace mivra::tui
