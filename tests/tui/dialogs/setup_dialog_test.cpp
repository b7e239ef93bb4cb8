// The setup dialog and the provider switch, driven through Update.

#include <sys/stat.h>

#include "config/config_files.h"
#include "term/ansi.h"
#include "tests/tui/session_fixture.h"
#include "tui/dialogs/setup_dialog.h"
#include "tui/texts.h"

namespace mivra::tui {
namespace {

class SetupDialog : public SessionLoop {
 protected:
  // As the start-up leaves it when model.yaml is missing.
  void firstStart() {
    // The flags are set directly instead of through openSetupModal, so the focus has to be moved
    // by hand as well.
    m_->showSetup = m_->setupRequired = true;
    m_->input.Blur();
    m_->setupInput.Focus();
  }
  void paste(const std::string& text) { m_->Update(term::PasteMsg{text}); }
  // Styles are stripped so that searches see the text as it reads on screen.
  std::string frame() { return term::Strip(m_->View().content); }
};

TEST_F(SetupDialog, FirstStartCannotBeDismissedButCtrlCQuits) {
  firstStart();
  // Esc depends on the step: on step 0 a required setup refuses it with an error, and on step 1 it
  // goes back one step. Enter clears the error on its way to step 1.
  key("esc");
  EXPECT_TRUE(m_->showSetup);
  EXPECT_EQ(m_->setupErr, T("setup.error.required"));
  key("enter");
  EXPECT_EQ(m_->setupStep, 1);
  EXPECT_TRUE(m_->setupErr.empty());
  key("esc");
  EXPECT_EQ(m_->setupStep, 0);
  EXPECT_TRUE(m_->showSetup);
  // Every key is the dialog's, so typing never reaches the main input.
  key("x");
  EXPECT_EQ(m_->input.Value(), "");
  EXPECT_TRUE(effectsOf(key("ctrl+c")).quit);
}

TEST_F(SetupDialog, ProviderCursorWrapsAtBothEnds) {
  firstStart();
  // The providers are numbered 0 to 4 with the custom one last, so Up from 0 lands on 4 and Down
  // returns to 0.
  key("up");
  EXPECT_EQ(m_->setupProviderIdx, 4);
  EXPECT_NE(frame().find("▸ " + T("setup.provider.custom")), std::string::npos);
  key("down");
  EXPECT_EQ(m_->setupProviderIdx, 0);
}

TEST_F(SetupDialog, PresetKeyIsMaskedTrimmedAndSavedPrivately) {
  firstStart();
  key("enter");
  // The key is trimmed before the check, so a paste of blanks counts as empty.
  paste("   ");
  key("enter");
  EXPECT_EQ(m_->setupErr, T("setup.error.empty"));
  key("space");  // typing a space does nothing
  paste("  sk-secret-123  ");
  // The frame is taken before Enter, while the key is still in the field: bullets must show and
  // the text must not.
  const std::string shown = frame();
  EXPECT_EQ(shown.find("sk-secret"), std::string::npos);
  EXPECT_NE(shown.find("•••"), std::string::npos);

  key("enter");
  EXPECT_FALSE(m_->showSetup);
  EXPECT_FALSE(m_->setupRequired);
  EXPECT_TRUE(m_->input.Focused());
  EXPECT_EQ(balanceProbes_, 1);  // the probes start again for the new slots
  auto loaded = config::Load();
  ASSERT_TRUE(loaded.ok());
  // The blanks around the pasted key are gone from the saved file.
  EXPECT_EQ(loaded.value().Flash.APIKey, "sk-secret-123");
  EXPECT_EQ(m_->models.Flash.Model, loaded.value().Flash.Model);
  EXPECT_EQ(m_->activeModelRole, "flash");
  struct stat st {};
  ASSERT_EQ(::stat(config::Path().value().c_str(), &st), 0);
  // The mask drops the file-type bits. 0600 lets the owner read and write and gives nobody else
  // access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(transcript().find(T("setup.saved_to")), std::string::npos);
  EXPECT_EQ(transcript().find("sk-secret"), std::string::npos);
  // Archived as a profile under the provider's id.
  auto profile = config::LoadProvider("deepseek");
  // ok() covers the read itself, and value() tells whether a profile was found.
  ASSERT_TRUE(profile.ok() && profile.value());
}

TEST_F(SetupDialog, CustomFormWrapsAndFillsProFromFlash) {
  openSetupModal(*m_);
  // Index 4 is the custom provider; setting it directly saves the cursor steps.
  m_->setupProviderIdx = 4;
  key("enter");
  ASSERT_TRUE(m_->setupCustomFields);
  // Shift+Tab from field 0 wraps to 9 and Tab wraps back, so the form has ten fields.
  key("shift+tab");
  EXPECT_EQ(m_->setupFieldIdx, 9);
  key("tab");
  EXPECT_EQ(m_->setupFieldIdx, 0);
  key("enter");
  EXPECT_EQ(m_->setupErr, T("setup.error.custom_flash"));

  // The values fill the first five fields in order: flash address, model, key, max tokens and
  // context window. The Tab after the last one moves on to the Pro half, which is left empty.
  for (const char* v : {"http://127.0.0.1:1/v1", "small", "key-1", "100", "0"}) {
    paste(v);
    key("tab");
  }
  EXPECT_EQ(frame().find("key-1"), std::string::npos);  // api_key fields are masked too
  key("enter");
  ASSERT_FALSE(m_->showSetup) << m_->setupErr;
  const auto& cfg = m_->models;
  EXPECT_EQ(cfg.Flash.MaxTokens, 100);
  EXPECT_EQ(cfg.Flash.ContextWindow, 131072);  // 0 is not a size
  // Pro takes its address, model and key from Flash, but its sizes fall back to the defaults: 8192
  // tokens here, although Flash was given 100.
  EXPECT_EQ(cfg.Pro.BaseURL, "http://127.0.0.1:1/v1");
  EXPECT_EQ(cfg.Pro.Model, "small");
  EXPECT_EQ(cfg.Pro.APIKey, "key-1");
  EXPECT_EQ(cfg.Pro.MaxTokens, 8192);  // never the flash numbers
  EXPECT_EQ(cfg.Pro.ContextWindow, 131072);
}

TEST(SetupNumbers, AtoiOrTakesOnlyPositiveDecimals) {
  // The fallback 7 differs from the numbers in the texts, so a wrong parse shows. "12x" is refused
  // as a whole instead of being read as 12, while blanks around "42" are trimmed.
  const std::pair<const char*, int64_t> cases[] = {{"0", 7}, {"-3", 7}, {"abc", 7}, {"12x", 7}, {"", 7}, {" 42 ", 42}};
  for (const auto& [text, want] : cases) EXPECT_EQ(atoiOr(text, 7), want) << text;
}

TEST_F(SetupDialog, ProviderCommandSwitchesBetweenSavedProfiles) {
  // With no profile saved yet, even a named provider gets the notice that there are none.
  type("/provider kimi");
  EXPECT_NE(transcript().find(T("provider.empty")), std::string::npos);

  config::Config kimi = config::FromPreset("kimi", "k");
  ASSERT_TRUE(config::SaveProvider("kimi", kimi).ok());
  // Names are lower-cased before the lookup: "Nope" is reported as "nope", and "KIMI" below finds
  // the profile saved as "kimi".
  type("/provider Nope");
  EXPECT_NE(transcript().find("「nope」"), std::string::npos);

  type("/provider KIMI");
  EXPECT_EQ(m_->models.Flash.Model, kimi.Flash.Model);
  EXPECT_EQ(m_->activeModelID, kimi.Flash.Model);
  // The switch is written to the active config as well, not just applied in memory.
  EXPECT_EQ(config::Load().value().Flash.Model, kimi.Flash.Model);
  EXPECT_NE(transcript().find("↩"), std::string::npos);

  // Without a name the command opens the list of saved profiles.
  type("/provider");
  EXPECT_TRUE(m_->showProviderModal);
  EXPECT_EQ(m_->providerNames, std::vector<std::string>{"kimi"});
}

TEST_F(SetupDialog, MouseIsIgnoredWhileOpen) {
  firstStart();
  // The press lands on the column at chatWidth(), and the open dialog must keep it from starting a
  // scrollbar drag.
  const int divider = m_->chatWidth();
  m_->Update(term::MouseMsg{divider, 2, term::MouseButton::kLeft, term::MouseAction::kPress});
  EXPECT_FALSE(m_->scrollbarDragging);
}

}  // namespace
}  // namespace mivra::tui
