// The panel's MCP and skill routes in the program as shipped: what they list,
// install, delete and search reaches the user's files and a registry.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/tmux_session.h"

namespace mivra::testing {
namespace {

// Lays out an MCP configuration, a skill folder and a scripted registry, then starts the program
// in tmux and queries its panel at the address PanelUrl returns. The requests build on each other,
// so their order matters: the skill list is empty, holds the installed skill, then is empty again
// after the delete. Bodies are compared as whole strings, so field order counts too.
class PanelInTmux : public TmuxSessionTest {};

TEST_F(PanelInTmux, McpAndSkillRoutesReachTheFilesAndTheRegistry) {
  {
    // The enclosing braces close the stream, so the file is complete on disk before the program
    // starts.
    std::ofstream mcp(home_.Path() / ".mivra" / "mcp.json");
    mcp << R"({"servers":[{"name":"remote","url":"http://127.0.0.1:9/mcp"},)"
        << R"({"name":"local","command":"true","args":["a","b"]}]})";
  }
  // A cloned skill whose front matter names it otherwise than its folder.
  const auto src = home_.Path() / "src" / "cloned-dir";
  std::filesystem::create_directories(src);
  std::ofstream(src / "SKILL.md") << "---\nname: shown-skill\ndescription: from a clone\n---\nbody\n";
  TestHttpServer registry;
  registry.Route("/api/v1/search", Answer::Text(R"({"results":[{"slug":"pdf-kit","displayName":"PDF Kit",)"
                                                R"("summary":"tools for pdf","ownerHandle":"ann"}]})"));
  registry.Route("/api/v1/skills/pdf-kit", Answer::Text(R"({"skill":{"stats":{"downloads":7,"stars":3}}})"));
  env_.push_back("MIVRA_SKILL_REGISTRY_URL=" + registry.Url(""));

  Tmux t("mivra");
  StartIn(t, workspace_, 160, 40);
  const std::string url = PanelUrl(t);
  ASSERT_FALSE(url.empty());

  PanelAnswer mcp = AskPanel(url, "/api/mcp-list");
  EXPECT_EQ(mcp.status, "200");
  // An entry with a url lists as http, one with a command as stdio; command "true" with args "a"
  // and "b" gives the detail "true a b".
  EXPECT_EQ(mcp.body, R"([{"name":"remote","transport":"http","detail":"http://127.0.0.1:9/mcp"},)"
                      R"({"name":"local","transport":"stdio","detail":"true a b"}])");

  EXPECT_EQ(AskPanel(url, "/api/skill-list").body, "[]");
  PanelAnswer installed = AskPanel(url, "/api/skill-install", R"({"src":")" + src.string() + R"("})");
  EXPECT_EQ(installed.body, R"({"ok":true,"name":"cloned-dir"})");
  EXPECT_EQ(AskPanel(url, "/api/skill-list").body,
            R"([{"name":"shown-skill","description":"from a clone","builtin":false}])");
  // The delete takes the front matter's name, yet the folder that must go is cloned-dir.
  EXPECT_EQ(AskPanel(url, "/api/skill-delete", R"({"name":"shown-skill"})").status, "204");
  EXPECT_FALSE(std::filesystem::exists(home_.Path() / ".mivra" / "skills" / "cloned-dir"));
  EXPECT_EQ(AskPanel(url, "/api/skill-list").body, "[]");

  PanelAnswer found = AskPanel(url, "/api/skill-search", R"({"query":"pdf"})");
  // One result joins two registry answers: stars and downloads come from the pdf-kit route, the
  // rest from the search.
  EXPECT_EQ(found.body, R"({"results":[{"name":"PDF Kit","description":"tools for pdf","author":"ann",)"
                        R"("stars":3,"downloads":7,"sourceId":"clawhub","remoteRef":"pdf-kit"}]})");
  QuitIn(t);
}

}  // namespace
}  // namespace mivra::testing
