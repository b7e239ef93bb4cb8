/*
 * Checks how an @ mention typed into the input becomes a path in the workspace. The plain tests
 * take the steps one by one: listing the tree newest first, finding the mention the cursor stands
 * in, and narrowing the list to a query. The last test sends keys to a whole session, where the
 * picker rewrites the input and the cached list is dropped once the mention is left. The order of
 * the list rests on modification times, so the helpers set those explicitly, as ages in hours.
 */
#include "tui/mentions.h"

#include <sys/stat.h>

#include <fstream>

#include "term/ansi.h"
#include "tests/support/temp_home.h"
#include "tests/tui/session_fixture.h"

namespace mivra::tui {
namespace {

namespace fs = std::filesystem;

// Writes only when nothing is there yet, so a second call on an existing entry changes its time
// and not its content. A larger age means older.
void touch(const fs::path& p, int age) {
  fs::create_directories(p.parent_path());
  if (!fs::exists(p)) std::ofstream(p) << "x";
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(age));
}

// Call this after the directory's entries are made: adding an entry sets the directory's time to
// now again.
void dirAge(const fs::path& p, int age) {
  fs::create_directories(p);
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(age));
}

TEST(FileMentions, WalkPrunesHeavyAndHiddenDirsNeverLeavesTheTreeAndSortsNewestFirst) {
  testing::TempHome home;
  const fs::path ws = home.Path() / "ws";
  const fs::path outside = home.Path() / "outside";
  touch(outside / "secret.txt", 1);
  touch(ws / ".git" / "HEAD", 1);
  touch(ws / "node_modules" / "x.js", 1);
  touch(ws / "lib" / "vendor" / "v.go", 1);
  touch(ws / ".cache" / "c", 1);
  touch(ws / ".env", 1);
  touch(ws / "old.txt", 50);
  touch(ws / "src" / "lib" / "util.ts", 5);
  touch(ws / "README.md", 2);
  fs::create_directory_symlink(outside, ws / "link");
  // touch finds the pipe in place and only sets its time; opening it for writing would wait for a
  // reader. At 40 hours it is newer than old.txt and can't take the last place from it.
  ASSERT_EQ(::mkfifo((ws / "pipe").c_str(), 0600), 0);
  touch(ws / "pipe", 40);
  // At 30 hours the directories sort between util.ts (5) and old.txt (50). Left at their creation
  // time they would compete with the link for the first places.
  dirAge(ws / "src" / "lib", 30);
  dirAge(ws / "src", 30);
  dirAge(ws / "lib", 30);

  const auto files = listWorkspaceFiles(ws.string());
  // Searching for a part of the path catches the pruned directory itself as well as its contents,
  // and vendor shows that pruning also works below the top level.
  for (const auto& f : files) {
    EXPECT_EQ(f.find("secret"), std::string::npos) << "a link is never followed";
    EXPECT_EQ(f.find("node_modules"), std::string::npos);
    EXPECT_EQ(f.find("vendor"), std::string::npos);
    EXPECT_EQ(f.find(".git"), std::string::npos);
    EXPECT_EQ(f.find(".cache"), std::string::npos);
    EXPECT_NE(f, ".env");
  }
  ASSERT_GE(files.size(), 3u);
  EXPECT_EQ(files[0], "link");  // the link's own time is now
  EXPECT_EQ(files[1], "README.md");
  EXPECT_EQ(files[2], "src/lib/util.ts");
  EXPECT_EQ(files.back(), "old.txt");
  EXPECT_NE(std::find(files.begin(), files.end(), "src/"), files.end());

  // The cut happens in walk order (lexical, depth first), before sorting.
  auto firstTwo = listWorkspaceFiles(ws.string(), 2);
  // Sorted by name so that the check doesn't depend on ages. The walk meets .cache, .env and .git
  // before README.md, so skipped entries don't use up the limit of 2; link is the newest entry but
  // comes after lib/ and is cut.
  std::sort(firstTwo.begin(), firstTwo.end());
  EXPECT_EQ(firstTwo, (std::vector<std::string>{"README.md", "lib/"}));
  // The pruned names hold for the root too: x.js is in there, yet nothing is listed.
  EXPECT_TRUE(listWorkspaceFiles((ws / "node_modules").string()).empty());
}

TEST(FileMentions, MentionUnderTheCursor) {
  struct Case {
    std::string text;
    int row, col;
    std::optional<std::string> query;
    size_t start = 0;
  };
  // Columns and start count characters, not bytes or cells, and start runs from the beginning of
  // the whole text: in the second line of "line\n中文 @RE" the @ is at 5 + 3 = 8. The @ must open
  // the text or follow white space, the ideographic space included, and a space before the cursor
  // ends the mention. A row past the end gives none.
  const Case cases[] = {
      {"see @", 0, 5, "", 4},
      {"@src/ma", 0, 7, "src/ma", 0},
      {"mail a@b", 0, 8, std::nullopt},
      {"see @src now", 0, 12, std::nullopt},
      {"see @src now", 0, 8, "src", 4},
      {"line\n中文 @RE", 1, 6, "RE", 8},
      {"中\u3000@x", 0, 4, "x", 2},
      {"x", 3, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = fileMentionContext(c.text, c.row, c.col);
    ASSERT_EQ(got.has_value(), c.query.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->query, *c.query) << c.text;
    EXPECT_EQ(got->start, c.start) << c.text;
  }
}

TEST(FileMentions, PrefixMatchesComeBeforeContainedOnes) {
  const std::vector<std::string> files = {"docs/old-readme.txt", "README.md", "src/lib/util.ts", "src/", "readers/"};
  // Case is ignored, and within each group the order of the given list is kept, which preserves
  // newest first.
  EXPECT_EQ(filterWorkspaceFiles("READ", files, 10),
            (std::vector<std::string>{"README.md", "readers/", "docs/old-readme.txt"}));
  EXPECT_EQ(filterWorkspaceFiles("util", files, 10), std::vector<std::string>{"src/lib/util.ts"});
  // An empty query matches everything, so the limit alone cuts the list.
  EXPECT_EQ(filterWorkspaceFiles("", files, 2), (std::vector<std::string>{"docs/old-readme.txt", "README.md"}));
  EXPECT_EQ(filterWorkspaceFiles("lib", files, 10), std::vector<std::string>{"src/lib/util.ts"});
}

TEST_F(SessionLoop, PickerTabDescendsIntoADirectoryAndEnterCompletesAFile) {
  touch(workspace_ / "src" / "app.js", 1);
  // An age of 0 makes src/ newer than notes.md, so the picker opens with its marker on it.
  dirAge(workspace_ / "src", 0);
  touch(workspace_ / "notes.md", 3);
  for (char c : std::string("open @")) m_->Update(term::KeyMsg{std::string(1, c), std::string(1, c)});
  ASSERT_TRUE(m_->fileMentionCache.has_value());
  EXPECT_NE(term::Strip(m_->View().content).find("▸ src/"), std::string::npos);
  // Completing a directory adds no space, so the mention stays open for its contents; completing a
  // file adds one, which ends it.
  key("tab");
  EXPECT_EQ(m_->input.Value(), "open @src/");
  key("down");  // past the directory itself
  key("enter");
  EXPECT_EQ(m_->input.Value(), "open @src/app.js ");
  EXPECT_TRUE(turnHistories_.empty()) << "Enter in the picker does not submit";
  m_->Update(term::KeyMsg{"x", "x"});
  EXPECT_FALSE(m_->fileMentionCache.has_value()) << "leaving the mention drops the list";

  m_->input.SetValue("/plan @");
  // Behind a slash command such as /plan an @ loads no list.
  m_->Update(term::KeyMsg{"s", "s"});
  EXPECT_FALSE(m_->fileMentionCache.has_value());
}

}  // namespace
}  // namespace mivra::tui
