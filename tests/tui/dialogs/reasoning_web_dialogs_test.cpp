// The reasoning dialog and the web-address dialog.


#include <thread>

#include "config/config_files.h"
#include "term/ansi.h"
#include "tests/support/loopback_ports.h"
#include "tests/tui/session_fixture.h"
#include "tui/dialogs/reasoning_dialog.h"
#include "tui/meta.h"
#include "tui/session_text.h"
#include "tui/texts.h"

namespace mivra::tui {
namespace {

class ReasoningDialog : public SessionLoop {};

TEST_F(ReasoningDialog, StepsThroughChoicesAndSavesBothSlots) {
  config::Config cfg = config::FromPreset("deepseek", "k");
  // An effort outside the dialog's choices is stored first, to show how the dialog opens on a
  // value it cannot mark.
  cfg.Flash.ReasoningEffort = "xhigh";
  ASSERT_TRUE(config::Save(cfg).ok());
  // The model takes the config as loaded, so memory and file agree before the first change.
  m_->models = config::Load().value();
  type("/reasoning");
  ASSERT_TRUE(m_->showReasoningModal);
  EXPECT_TRUE(m_->input.Focused());
  const std::string shown = term::Strip(reasoningModalBlock(*m_));
  EXPECT_EQ(shown.find("● "), shown.find("● default"));  // "xhigh" is no choice: only thinking's default is marked

  key("up");
  EXPECT_EQ(m_->reasoningModalRow, 0);
  key("down");
  key("right");
  EXPECT_EQ(m_->models.Flash.ReasoningEffort, "medium");
  // h and l act as Left and Right. Two steps left of "medium" is the empty choice.
  key("h");
  key("h");
  EXPECT_EQ(m_->models.Flash.ReasoningEffort, "");
  key("up");
  key("l");
  EXPECT_EQ(m_->models.Flash.Thinking, "enabled");  // right from the empty choice wraps to the first

  // The file is read back before Enter is pressed, so each step to the side has already been saved
  // by then.
  const config::Config stored = config::Load().value();
  EXPECT_EQ(stored.Flash.Thinking, "enabled");
  EXPECT_EQ(stored.Flash.ContextWindow, m_->models.Flash.ContextWindow);
  // The Pro slot is compared whole, to show that it was written along with Flash.
  EXPECT_EQ(stored.Pro, m_->models.Pro);
  // Row 0 is current here, so five Downs would pass the end; the cursor stops at 3, the last row.
  for (int i = 0; i < 5; ++i) key("down");
  EXPECT_EQ(m_->reasoningModalRow, 3);
  key("enter");
  EXPECT_FALSE(m_->showReasoningModal);
}

TEST_F(ReasoningDialog, WithoutAFileTheChangeStaysInMemory) {
  type("/reasoning");
  key("right");
  EXPECT_EQ(m_->models.Flash.Thinking, "enabled");
  EXPECT_NE(transcript().find("读取配置失败,本次推理参数仅在内存生效:"), std::string::npos);
  // The change must not create a config file where there was none.
  EXPECT_FALSE(config::Exists());
}

int portOf(const std::string& url) {
  const size_t colon = url.rfind(':');
  return std::stoi(url.substr(colon + 1, url.find('/', colon) - colon - 1));
}

class WebConfigDialog : public SessionLoop {
 protected:
  void submit(const std::string& text) {
    type("/web-config");
    // SetValue replaces the field's content. The dialog may open prefilled with the saved address,
    // which would otherwise mix with the new text.
    m_->webConfigInput.SetValue(text);
    key("enter");
  }
};

TEST_F(WebConfigDialog, InvalidAddressesKeepTheDialogOpen) {
  // The port is checked before the host: "bad 99999" has both wrong and reports the port. A sign
  // is refused even where the number would fit, as in "+80".
  const std::pair<const char*, const char*> cases[] = {
      {"0.0.0.0 70000", "web.config.err.port"}, {"0.0.0.0 -1", "web.config.err.port"},
      {"0.0.0.0 abc", "web.config.err.port"},   {"0.0.0.0 +80", "web.config.err.port"},
      {"LOCALHOST", "web.config.err.host"},     {"example.com 80", "web.config.err.host"},
      {"bad 99999", "web.config.err.port"}};
  for (const auto& [text, err] : cases) {
    submit(text);
    EXPECT_TRUE(m_->showWebConfig) << text;
    EXPECT_EQ(m_->webConfigErr, T(err)) << text;
    // The dialog is still open after an error, so it is closed before the next case types its
    // command.
    key("esc");
  }
}

TEST_F(WebConfigDialog, SavedValuesPrefillTheNextOpening) {
  // Words after the port are dropped, as the prefilled text below shows.
  submit("0.0.0.0 8080 extra");
  EXPECT_FALSE(m_->showWebConfig);
  EXPECT_EQ(metaGet().WebHost, "0.0.0.0");
  EXPECT_EQ(metaGet().WebPort, 8080);
  type("/web-config");
  EXPECT_EQ(m_->webConfigInput.Value(), "0.0.0.0 8080");
  key("esc");
  // Without a port the address is saved alone, and the old 8080 does not come back in the prefill.
  submit("192.168.1.5");
  type("/web-config");
  EXPECT_EQ(m_->webConfigInput.Value(), "192.168.1.5");
  key("esc");
  submit("");
  EXPECT_NE(transcript().find(fillText(T("web.config.saved"), {"127.0.0.1", T("web.config.port.random")})),
            std::string::npos);
  EXPECT_EQ(metaGet().WebHost, "");
}

class WebConfigMoves : public WebConfigDialog {
 protected:
  void SetUp() override {
    hub_ = std::make_shared<web::Hub>("f", "p", "/ws", "en");
    srv_ = std::make_shared<web::Server>(hub_, "00112233445566778899aabbccddeeff");
    // Port 0 lets the system pick a free port; the number it chose is read back from the returned
    // URL.
    auto url = srv_->Listen("127.0.0.1", 0);
    ASSERT_TRUE(url.ok());
    oldPort_ = portOf(url.value());
    // Serve gets a thread of its own so the test can go on. The lambda holds its own shared_ptr,
    // which keeps the server alive for as long as the thread uses it.
    serving_ = std::thread([srv = srv_] { (void)srv->Serve(); });
    keepHub_ = true;
    Build(srv_);
    m_->webURL = url.value();
  }
  void TearDown() override {
    // Close comes before the join so that Serve can return. The joinable check covers a SetUp that
    // stopped at its assertion before the thread was started.
    srv_->Close();
    if (serving_.joinable()) serving_.join();
    // Clears the address that the test saved, so that it does not carry over.
    metaUpdate([](meta& p) {
      p.WebHost.clear();
      p.WebPort = 0;
    });
  }
  std::shared_ptr<web::Server> srv_;
  std::thread serving_;
  int oldPort_ = 0;

  // The listener moves on a command's thread (it waits for the panel's
  // connections): Enter hands back that command, and its answer is applied.
  void move(const std::string& text) {
    type("/web-config");
    m_->webConfigInput.SetValue(text);
    const std::string before = m_->webURL;
    term::Cmd cmd = key("enter");
    // A failed ASSERT here leaves move() but not the calling test, whose own checks still run.
    ASSERT_EQ(cmd.kind(), term::Cmd::Kind::kRun);
    // Enter alone must not change the shown address; that waits for the command's answer.
    EXPECT_EQ(m_->webURL, before);
    m_->Update(cmd.fn()());
  }
};

TEST_F(WebConfigMoves, ThePanelMovesAtOnceAndTheOldPortStops) {
  const int port = testing::FreeLoopbackPort();
  move("127.0.0.1 " + std::to_string(port));
  EXPECT_EQ(portOf(m_->webURL), port);
  EXPECT_NE(transcript().find(fillText(T("web.ready"), {m_->webURL})), std::string::npos);
  // This check has to come before the second move, whose LAN notice stays in the transcript.
  EXPECT_EQ(transcript().find(T("web.ready.lan")), std::string::npos);
  EXPECT_TRUE(testing::LoopbackPortAnswers(port));
  // The old listener must be gone, not merely joined by a second one.
  EXPECT_FALSE(testing::LoopbackPortAnswers(oldPort_));

  move("0.0.0.0 " + std::to_string(testing::FreeLoopbackPort()));
  EXPECT_NE(transcript().find(T("web.ready.lan")), std::string::npos);
}

}  // namespace
}  // namespace mivra::tui
