/*
 * Runs the read, list and tree tools on scratch directories and compares their full output,
 * including the Chinese messages and the wording of system errors. Each test builds its own files,
 * calls a tool with JSON-like arguments, then checks the success flag and the text separately,
 * because an empty range or an empty directory is a success with a message, not a failure.
 */
#include "tools/read_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/tools/tool_fixture.h"

namespace mivra::tools {
namespace {

// One call of the read tool: the file's content, the two optional range arguments and the exact
// output. Content is a std::string so that it can hold NUL bytes.
struct ReadCase {
  const char* name;
  std::string content;
  nlohmann::json offset;  // null: not passed
  nlohmann::json limit;
  std::string want;
};

TEST(ReadFile, NumbersLinesAndRanges) {
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "l" + std::to_string(i) + "\n";
  // Without this the final newline would add an empty eleventh line, and the footers below would
  // count 11 instead of 10.
  ten.pop_back();
  const ReadCase cases[] = {
      {"empty file shows line 1", "", nullptr, nullptr, "     1 │ \n"},
      {"trailing newline makes an empty last line", "a\nb\n", nullptr, nullptr, "     1 │ a\n     2 │ b\n     3 │ \n"},
      {"carriage returns stay", "x\r\ny\r\n", nullptr, nullptr, "     1 │ x\r\n     2 │ y\r\n     3 │ \n"},
      {"offset 0 starts at line 1", "a\nb", 0, nullptr, "     1 │ a\n     2 │ b\n"},
      {"offset past the end", "a\nb\nc", 5, nullptr, "(空范围)"},
      {"offset at the last line", "a\nb\nc", 3, nullptr, "     3 │ c\n"},
      {"limit leaves a footer", ten, nullptr, 2, "     1 │ l1\n     2 │ l2\n... (共 10 行，已显示 1-2)\n"},
      {"offset and limit", ten, 4, 3, "     4 │ l4\n     5 │ l5\n     6 │ l6\n... (共 10 行，已显示 4-6)\n"},
      {"range past the end has no footer", ten, 9, 5, "     9 │ l9\n    10 │ l10\n"},
      {"lenient integers", ten, "9abc", 1.9, "     9 │ l9\n... (共 10 行，已显示 9-9)\n"},
      {"non-positive limit reads as the default", "a\nb", nullptr, 0, "     1 │ a\n     2 │ b\n"},
      {"binary bytes are printed as text", std::string("\x00\x01\xff\n", 4), nullptr, nullptr,
       "     1 │ " + std::string("\x00\x01\xff", 3) + "\n     2 │ \n"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir d;
    FileArgs args = Args({{"path", d.file("f.txt", c.content)}});
    // The key is added only when a value is given, so the null cases test a missing argument and
    // not an explicit null.
    if (!c.offset.is_null()) args["offset"] = c.offset;
    if (!c.limit.is_null()) args["limit"] = c.limit;
    FileResult r = ReadFile(args);
    EXPECT_TRUE(r.Success);
    EXPECT_EQ(r.Output, c.want);
  }
}

TEST(ReadFile, RefusesWhatItCannotRead) {
  ScratchDir d;
  // Opening a pipe for reading normally blocks until a writer appears, so a tool that opened it
  // before checking its type could hang the test.
  std::string fifo = d.path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string big = d.file("big", "");
  // Truncating upwards sets the size to one byte over the limit without writing any data.
  ASSERT_EQ(truncate(big.c_str(), kReadMaxBytes + 1), 0);
  d.dir("sub");

  struct Case {
    const char* name;
    FileArgs args;
    std::string want;
  } cases[] = {
      {"no path", Args({}), "错误: path 参数为空"},
      {"path not a text", Args({{"path", 3}}), "错误: path 参数为空"},
      {"missing", Args({{"path", d.path("nope")}}),
       "文件不存在: stat " + d.path("nope") + ": no such file or directory"},
      {"directory", Args({{"path", d.path("sub")}}), "目标是目录,请使用 List 工具"},
      {"fifo", Args({{"path", fifo}}), "目标不是普通文件(管道/设备/符号链接环等),拒绝读取"},
      {"over 10 MiB", Args({{"path", big}}), "文件过大（>10MB）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileResult r = ReadFile(c.args);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.Output, c.want);
  }
}

TEST(ReadFile, FileOfExactlyTenMiBIsRead) {
  ScratchDir d;
  std::string p = d.file("edge", "");
  ASSERT_EQ(truncate(p.c_str(), kReadMaxBytes), 0);
  FileResult r = ReadFile(Args({{"path", p}}));
  EXPECT_TRUE(r.Success);
  // The file is all NUL bytes with no newline, so it counts as a single line: the number prefix,
  // the content and one closing newline. Together with the refusal of one byte more, this fixes
  // the limit as inclusive.
  EXPECT_EQ(r.Output.size(), std::string("     1 │ \n").size() + kReadMaxBytes);
}

TEST(ReadFile, UnreadableFileReportsTheReadFailure) {
  // Root ignores permission bits, so the read would succeed and the test would prove nothing.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ScratchDir d;
  std::string p = d.file("secret", "x");
  ASSERT_EQ(chmod(p.c_str(), 0), 0);
  FileResult r = ReadFile(Args({{"path", p}}));
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Output, "读取失败: open " + p + ": permission denied");
}

// Names sort by raw bytes, so B (0x42) comes before a (0x61), and the accented name, which starts
// with 0xc3, comes last. Directories are mixed in with files, unlike in the tree, and a symbolic
// link to a file is labelled as a file.
TEST(ListDir, ListsVisibleEntriesInByteOrder) {
  ScratchDir d;
  d.file("b.txt", "12345");
  d.file("B.txt", "");
  d.file(".hidden", "x");
  d.dir("adir");
  d.file("\xc3\xa9.txt", "1");
  ASSERT_EQ(symlink("b.txt", d.path("link").c_str()), 0);
  FileResult r = ListDir(Args({{"path", d.root()}}));
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(r.Output,
            "[文件] B.txt (0 bytes)\n"
            "[目录] adir\n"
            "[文件] b.txt (5 bytes)\n"
            "[文件] link (5 bytes)\n"
            "[文件] \xc3\xa9.txt (1 bytes)\n");
}

TEST(ListDir, EmptyAndFailingDirectories) {
  ScratchDir d;
  // The only entry is hidden, so the directory counts as empty.
  d.dir("only_git/.git");
  FileResult empty = ListDir(Args({{"path", d.path("only_git")}}));
  EXPECT_TRUE(empty.Success);
  EXPECT_EQ(empty.Output, "目录为空");

  // With neither a path nor a workspace to fall back on, the call fails.
  FileResult none = ListDir(Args({}));
  EXPECT_FALSE(none.Success);
  EXPECT_EQ(none.Output, "错误: 无可用的工作区目录");

  FileResult missing = ListDir(Args({{"path", d.path("nope")}}));
  EXPECT_FALSE(missing.Success);
  EXPECT_EQ(missing.Output, "读取目录失败: open " + d.path("nope") + ": no such file or directory");
}

// Hidden entries, node_modules and the name vendor are left out, the last even though it is a
// plain file here.
TEST(FileTree, DrawsLevelsWithDirectoriesFirst) {
  ScratchDir d;
  d.file("z.txt", "");
  d.file("src/main.go", "");
  d.file("src/util/strings.go", "");
  d.file("src/util/deep/x.go", "");
  d.file("docs/readme.md", "");
  d.file("vendor", "a file named vendor");
  d.file("node_modules/m.js", "");
  d.file(".env", "");
  d.file("src/.cache/c", "");

  // Without a depth, three levels are drawn: src, util and deep appear, but x.go on the fourth
  // does not.
  FileResult r = FileTree(Args({{"path", d.root()}}));
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(r.Output, d.root() +
                          "\n"
                          "├── docs/\n"
                          "│   └── readme.md\n"
                          "├── src/\n"
                          "│   ├── util/\n"
                          "│   │   ├── deep/\n"
                          "│   │   └── strings.go\n"
                          "│   └── main.go\n"
                          "└── z.txt\n");

  // A depth of 0 still draws the first level.
  FileResult one = FileTree(Args({{"path", d.root()}, {"depth", 0}}));
  EXPECT_EQ(one.Output, d.root() + "\n├── docs/\n├── src/\n└── z.txt\n");
}

TEST(FileTree, RefusesMissingPathsAndFiles) {
  ScratchDir d;
  std::string f = d.file("f", "");
  FileResult missing = FileTree(Args({{"path", d.path("nope")}}));
  EXPECT_FALSE(missing.Success);
  EXPECT_EQ(missing.Output, "路径不存在: stat " + d.path("nope") + ": no such file or directory");
  FileResult file = FileTree(Args({{"path", f}}));
  EXPECT_FALSE(file.Success);
  EXPECT_EQ(file.Output, "路径不是目录");
}

}  // namespace
}  // namespace mivra::tools
