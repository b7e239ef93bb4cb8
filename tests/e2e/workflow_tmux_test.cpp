// Workflows run from the interactive session with hostile scripts: whatever
// a script does, its run fails with an error and the session stays.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/tmux.h"
#include "tests/support/tmux_session.h"

namespace mivra::testing {
namespace {

namespace fs = std::filesystem;

class WorkflowInTmux : public TmuxSessionTest {
 protected:
  void writeWorkflow(const std::string& name, const std::string& body) {
    const fs::path dir = workspace_ / ".mivra" / "workflows";
    fs::create_directories(dir);
    std::ofstream(dir / (name + ".mjs")) << "export const meta = {description: 'hostile'};\n"
                                         << "function deep(n) { let v = {}; for (let i = 0; i < n; i++) v = {a: v}; "
                                            "return v; }\n"
                                         << "export default async function main() {\n"
                                         << body << "\n}\n";
  }

  static size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
  }

  Tmux tmux_{"mivra"};
};

// Values nested 50,000 levels deep used to overrun the engine's stack in the
// JSON serialiser and end the whole program.
TEST_F(WorkflowInTmux, DeeplyNestedValuesFailTheRunNotTheSession) {
  const std::vector<std::pair<std::string, std::string>> flows = {
      {"deep-return", "return deep(50000);"},
      {"deep-stringify", "JSON.stringify(deep(50000)); return 'unreachable';"},
      {"deep-schema", "return await agent('p', {schema: deep(50000)});"},
      {"deep-recursion", "const f = (n) => f(n + 1) + 1; return f(0);"},
  };
  for (const auto& [name, body] : flows) writeWorkflow(name, body);
  StartIn(tmux_, workspace_, 160, 50);
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  for (size_t i = 0; i < flows.size(); ++i) {
    tmux_.Type("/workflow " + flows[i].first);
    tmux_.Keys({"Enter"});
    ASSERT_TRUE(tmux_.WaitFor([&](const std::string& s) {
      return count(s, "stack overflow") > i || s.find("mivra exited") != std::string::npos;
    })) << flows[i].first << "\n" << tmux_.Last();
    ASSERT_EQ(tmux_.Last().find("mivra exited"), std::string::npos) << flows[i].first << "\n" << tmux_.Last();
    EXPECT_EQ(tmux_.Last().find("unreachable"), std::string::npos) << tmux_.Last();
  }
  tmux_.Type("still here");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Echo: still here")) << tmux_.Last();
  QuitIn(tmux_);
}

// A million log() lines used to become a million transcript updates at a
// few hundred a second; they are gathered and capped, and the run ends.
TEST_F(WorkflowInTmux, AMillionLogLinesEndPromptlyWithANote) {
  writeWorkflow("chatty", "for (let i = 0; i < 1000000; i++) log('line ' + i); return 'chatty done';");
  StartIn(tmux_, workspace_, 160, 50);
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  tmux_.Type("/workflow chatty");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("chatty done")) << tmux_.Last();
  EXPECT_NE(tmux_.Last().find("行 log 未显示"), std::string::npos) << tmux_.Last();
  tmux_.Type("still here");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Echo: still here")) << tmux_.Last();
  QuitIn(tmux_);
}

}  // namespace
}  // namespace mivra::testing
