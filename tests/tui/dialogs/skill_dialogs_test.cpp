// The skill-add dialog (search hits, installs) and the skill-delete list.

#include <fstream>

#include "term/ansi.h"
#include "tests/tui/session_fixture.h"
#include "tui/dialogs/skill_dialogs.h"

namespace mivra::tui {
namespace {

class SkillDialogs : public SessionLoop {
 protected:
  // Renders the add dialog by itself, so matches cannot come from the rest of the screen.
  std::string block() { return term::Strip(skillAddModalBlock(*m_)); }
  // With stars and downloads left at zero the row shows just the source, as in "s11  [clawhub]".
  static skill::RemoteSkillInfo hit(std::string name, int64_t stars = 0, int64_t downloads = 0) {
    skill::RemoteSkillInfo h;
    h.Name = std::move(name);
    h.SourceID = "clawhub";
    h.RemoteRef = "ref";
    h.Stars = stars;
    h.Downloads = downloads;
    return h;
  }
  // A skill folder outside the install directory.
  std::string localSkill(const std::string& name) {
    const auto dir = home_.Path() / "src" / name;
    std::filesystem::create_directories(dir);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // an install reads it.
    std::ofstream(dir / "SKILL.md") << "---\nname: " << name << "\ndescription: d\n---\nbody\n";
    return dir.string();
  }
};

TEST(SkillSources, DirectInstallOnlyForAddressesAndPaths) {
  // A source needs an http or https scheme or a path prefix such as "/", "./", "../" or "~/". A
  // bare "github.com/o/r" and a drive-letter path do not count, nor does a plain word like "docx".
  const std::pair<const char*, bool> cases[] = {
      {"https://github.com/o/r", true}, {"http://h/x", true}, {"/abs", true},     {"./rel", true},
      {"../up", true},                  {"~/s", true},        {"docx", false},    {"C:\\skills\\x", false},
      {"github.com/o/r", false}};
  for (const auto& [text, want] : cases) EXPECT_EQ(isDirectInstallSrc(text), want) << text;
}

TEST(SkillSources, LongDescriptionsAreCutOnACharacterBoundary) {
  const std::string text = std::string(66, 'a') + "中" + std::string(11, 'b');  // 80 bytes, 67th inside 中
  // The character is dropped whole instead of being split between its bytes, leaving 66 letters
  // and the ellipsis. The next check shows that 70 bytes still fit uncut.
  EXPECT_EQ(cutDescription(text), std::string(66, 'a') + "…");
  EXPECT_EQ(cutDescription(std::string(70, 'a')), std::string(70, 'a'));
}

TEST_F(SkillDialogs, SearchResultsAreListedUpToTwelve) {
  type("/skill-add");
  // Enter on an empty field asks for a keyword and leaves the dialog open.
  key("enter");
  EXPECT_NE(m_->skillAddErr.find("输入关键词搜索"), std::string::npos);
  m_->Update(term::PasteMsg{"docx"});
  // The search command is checked but not run. Its answer is made by hand below, so the test needs
  // no network.
  const term::Cmd search = key("enter");
  EXPECT_TRUE(m_->skillAddSearching);
  EXPECT_EQ(search.kind(), term::Cmd::Kind::kRun);
  EXPECT_NE(block().find("跨源搜索中"), std::string::npos);
  key("x");  // ignored while searching
  EXPECT_EQ(m_->skillAddInput.Value(), "docx");

  std::vector<skill::RemoteSkillInfo> hits;
  for (int i = 0; i < 15; ++i) hits.push_back(hit("s" + std::to_string(i)));
  // The first name carries a clear-screen sequence, which must be gone from the row, and non-zero
  // counts, which must show.
  hits[0] = hit("starred\x1b[2J", 3, 7);
  m_->Update(skillSearchDoneMsg{"docx", hits, ""});
  EXPECT_FALSE(m_->skillAddSearching);
  const std::string shown = block();
  EXPECT_NE(shown.find("▸ starred  [clawhub · ⭐3 · 📥7]"), std::string::npos) << shown;
  // s11 is the twelfth and last row shown. Of 15 hits, 15 - 12 = 3 are left for the summary line.
  EXPECT_NE(shown.find("  s11  [clawhub]"), std::string::npos);
  EXPECT_EQ(shown.find("s12  "), std::string::npos);
  EXPECT_NE(shown.find("… 还有 3 条未显示"), std::string::npos);
  // The cursor runs over the whole list, not just the twelve rows shown: it stops at 14, the last
  // of the 15 hits.
  for (int i = 0; i < 20; ++i) key("down");
  EXPECT_EQ(m_->skillAddIdx, 14);
  // As with the search, the install command is checked and not run.
  const term::Cmd install = key("enter");
  EXPECT_TRUE(m_->skillAddInstalling);
  EXPECT_EQ(install.kind(), term::Cmd::Kind::kRun);
}

TEST_F(SkillDialogs, SearchErrorsAndMissesStayInTheDialog) {
  type("/skill-add");
  // The result is handed over without a search before it. The quote inside the keyword comes out
  // escaped, so it cannot be taken for the closing one.
  m_->Update(skillSearchDoneMsg{"x\"y", {}, ""});
  EXPECT_EQ(m_->skillAddErr, "没找到关于 \"x\\\"y\" 的 skill");
  m_->Update(skillSearchDoneMsg{"q", {}, "timeout"});
  EXPECT_EQ(m_->skillAddErr, "搜索失败:timeout");
  EXPECT_TRUE(m_->showSkillAdd);
}

TEST_F(SkillDialogs, LocalInstallRunsOffTheLoopAndReportsOnce) {
  const std::string src = localSkill("demo");
  type("/skill-add");
  m_->Update(term::PasteMsg{src});
  // The pasted text is a path, so Enter installs it straight away instead of searching.
  const term::Cmd install = key("enter");
  ASSERT_EQ(install.kind(), term::Cmd::Kind::kRun);
  key("esc");  // closing does not stop the install; its result still arrives
  EXPECT_FALSE(m_->showSkillAdd);
  // fn() gives the command's function and the second call runs it here, on the test's thread; the
  // message it returns then goes through Update as the loop would pass it.
  m_->Update(install.fn()());
  EXPECT_NE(transcript().find("✓ 已安装 skill「demo」到 ~/.mivra/skills/demo/"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(home_.Path() / ".mivra/skills/demo/SKILL.md"));

  type("/skill-delete");
  ASSERT_TRUE(m_->showSkillDelete);
  EXPECT_EQ(m_->skillDelNames, std::vector<std::string>{"demo"});
  key("enter");
  EXPECT_FALSE(m_->showSkillDelete);
  EXPECT_NE(transcript().find("已删除 skill「demo」。"), std::string::npos);
  // The folder itself must be gone, not just its entry in the list.
  EXPECT_FALSE(std::filesystem::exists(home_.Path() / ".mivra/skills/demo"));

  // After the last skill is deleted the command leaves a notice instead of opening an empty list.
  type("/skill-delete");
  EXPECT_FALSE(m_->showSkillDelete);
  EXPECT_NE(transcript().find("下没有 mivra 管理的 skill 可删除"), std::string::npos);
}

// A cloned or downloaded skill's folder need not match its front-matter
// name: the list shows the name and the delete removes the folder.
TEST_F(SkillDialogs, DeleteActsOnTheFolderOfTheShownName) {
  // The folder is made directly in the install directory, because its name has to differ from the
  // one in the front matter.
  const auto folder = home_.Path() / ".mivra/skills/cloned-repo";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "SKILL.md") << "---\nname: shown-name\ndescription: d\n---\nbody\n";
  type("/skill-delete");
  ASSERT_TRUE(m_->showSkillDelete);
  EXPECT_EQ(m_->skillDelNames, std::vector<std::string>{"shown-name"});
  key("enter");
  EXPECT_NE(transcript().find("已删除 skill「shown-name」。"), std::string::npos) << transcript();
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(SkillDialogs, AFailedInstallClosesTheDialogWithTheError) {
  type("/skill-add");
  // Set by hand to stand for an install under way, so the test can check that the failure clears
  // the flag.
  m_->skillAddInstalling = true;
  m_->Update(skillInstallDoneMsg{"", "target exists"});
  EXPECT_FALSE(m_->showSkillAdd);
  EXPECT_FALSE(m_->skillAddInstalling);
  EXPECT_NE(transcript().find("✗ 安装失败:target exists"), std::string::npos);
}

}  // namespace
}  // namespace mivra::tui
