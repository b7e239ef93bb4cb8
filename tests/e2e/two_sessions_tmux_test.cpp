// Two programs started in one workspace: neither loses the other's turns, and
// the second says why it runs in a new conversation and why its panel is off.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/loopback_ports.h"
#include "tests/support/tmux_session.h"

namespace mivra::testing {
namespace {

class TwoSessionsInTmux : public TmuxSessionTest {
 protected:
  // The saved histories of every conversation of the workspace, by path.
  std::vector<std::string> histories() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home_.Path() / ".mivra" / "sessions")) {
      if (e.path().filename() != "history.gob") continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      out.push_back(text.str());
    }
    return out;
  }
};

TEST_F(TwoSessionsInTmux, EachKeepsItsOwnConversationAndTheSecondSaysWhy) {
  const int port = FreeLoopbackPort();
  std::ofstream(home_.Path() / ".mivra" / "meta.json") << R"({"web_port":)" << port << "}";
  Tmux a("mivra"), b("mivra");
  StartIn(a, workspace_, 150, 40);
  ASSERT_FALSE(PanelUrl(a).empty());
  StartIn(b, workspace_, 150, 40);
  ASSERT_TRUE(b.WaitForText("本会话已开启新对话")) << b.Last();
  EXPECT_TRUE(b.WaitForText(":" + std::to_string(port))) << "the taken port is named\n" << b.Last();
  EXPECT_NE(b.Last().find("Web 面板未启动"), std::string::npos) << b.Last();

  a.Type("alpha from the first");
  a.Keys({"Enter"});
  ASSERT_TRUE(a.WaitForText("Echo: alpha from the first")) << a.Last();
  b.Type("bravo from the second");
  b.Keys({"Enter"});
  ASSERT_TRUE(b.WaitForText("Echo: bravo from the second")) << b.Last();
  QuitIn(a);
  QuitIn(b);

  bool alpha = false, bravo = false;
  for (const std::string& h : histories()) {
    alpha = alpha || h.find("alpha from the first") != std::string::npos;
    bravo = bravo || h.find("bravo from the second") != std::string::npos;
  }
  EXPECT_TRUE(alpha) << "the first session's turn was lost";
  EXPECT_TRUE(bravo) << "the second session's turn was lost";
}

}  // namespace
}  // namespace mivra::testing
