/*
 * Tests WriteFile and EditFile on real files in scratch directories, comparing the reply, the file
 * afterwards and the number of code-graph invalidations. The first part covers the size limit and
 * what must survive a rewrite: mode, owner, links and extended attributes. Then several threads
 * edit or read one file to show that no edit is lost and no partial content is seen. The rest
 * follows an edit through its increasingly tolerant ways of matching the old text, the record of
 * where it landed, and the line comparisons underneath. The write limit and the invalidation hook
 * are process-wide, so tests that set them put them back.
 */
#include "tools/write_tools.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tools/tool_fixture.h"
#include "tools/read_tools.h"
#include "tools/codegraph_hook.h"
#include "tools/edit_match.h"
#include "tools/edit_memo.h"
#include "tools/registry.h"
#include "tools/write_limit.h"

namespace mivra::tools {
namespace {

// Counts code-graph invalidations while a test runs.
class InvalidationCounter {
 public:
  InvalidationCounter() {
    // Captures this, so the hook must not outlive the counter; the destructor unsets it. One
    // counter at a time, since a second would replace the first one's hook.
    SetCodeGraphInvalidator([this] { calls_++; });
  }
  ~InvalidationCounter() { SetCodeGraphInvalidator(nullptr); }
  int calls() const { return calls_; }

 private:
  std::atomic<int> calls_{0};
};

TEST(WriteContentLimitBytes, FollowsTheWindow) {
  // An unset or negative window gives 16384. Otherwise the limit is about three tenths of the
  // window, but at least 8192 and at most 65536: 65536 gives 19660, while 16000 would give some
  // 4800 and is raised to 8192.
  EXPECT_EQ(WriteContentLimitBytes(0), 16384);
  EXPECT_EQ(WriteContentLimitBytes(-5), 16384);
  EXPECT_EQ(WriteContentLimitBytes(16000), 8192);
  EXPECT_EQ(WriteContentLimitBytes(65536), 19660);
  EXPECT_EQ(WriteContentLimitBytes(131072), 39320);
  EXPECT_EQ(WriteContentLimitBytes(1048576), 65536);
  // Multiplying this window before capping it would overflow, so the largest value must still end
  // at the cap.
  EXPECT_EQ(WriteContentLimitBytes(INT64_MAX), 65536);
  // Zero and negative values mean that no window is known and are passed over. The result is 0
  // only when neither is positive.
  EXPECT_EQ(SmallestPositiveWindow(0, 131072), 131072);
  EXPECT_EQ(SmallestPositiveWindow(262144, 65536), 65536);
  EXPECT_EQ(SmallestPositiveWindow(0, -1), 0);
}

TEST(WriteFile, WritesUpToTheLimitAndRefusesBeyond) {
  ScratchDir d;
  InvalidationCounter graph;
  SetWriteContentLimit(0);  // unset reads as 16384
  std::string at(16384, 'a');
  FileResult ok = WriteFile(Args({{"path", d.path("new/dir/f.txt")}, {"content", at}}));
  EXPECT_TRUE(ok.Success);
  EXPECT_EQ(ok.Output, "已写入 " + d.path("new/dir/f.txt") + " (16384 bytes)");
  EXPECT_EQ(d.read("new/dir/f.txt"), at);
  // One successful write invalidates the code graph once. The refused write below must leave the
  // count at 1.
  EXPECT_EQ(graph.calls(), 1);

  SetWriteContentLimit(100);
  // One byte over the limit. The write is refused as a whole and not shortened, so the file must
  // not exist afterwards.
  FileResult over = WriteFile(Args({{"path", d.path("g.txt")}, {"content", std::string(101, 'b')}}));
  EXPECT_FALSE(over.Success);
  EXPECT_EQ(over.Output,
            "Write 拒绝: content 101 字节,超过单次上限 100 字节(该上限随模型上下文窗口自适应)。\n"
            "请分批写入:先用 Write 写入开头一部分,再用 Update 把后续内容逐段追加(old_string "
            "取当前文件末尾的若干行,new_string 为这几行加上新增内容)。\n不要重试同样大小的写入。");
  EXPECT_FALSE(std::filesystem::exists(d.path("g.txt")));
  EXPECT_EQ(graph.calls(), 1);
  // The limit is process-wide, and later tests count on the default.
  SetWriteContentLimit(0);
}

TEST(WriteFile, OverwritesKeepingModeAndOwner) {
  ScratchDir d;
  // The old content is longer than the new, so a rewrite that failed to truncate would leave its
  // tail behind.
  std::string p = d.file("run.sh", "old longer content");
  // Only root can hand a file to someone else; others keep their own.
  const uid_t owner = geteuid() == 0 ? 4321 : geteuid();
  const gid_t group = geteuid() == 0 ? 4321 : getegid();
  ASSERT_EQ(chown(p.c_str(), owner, group), 0);
  // The mode is set after the owner, because chown may clear the set-user-ID bit, the leading 4 in
  // 04750.
  ASSERT_EQ(chmod(p.c_str(), 04750), 0);
  FileResult r = WriteFile(Args({{"path", p}, {"content", "new"}}));
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(d.read("run.sh"), "new");
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 04750u);
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(st.st_gid, group);
}

// Links are kept: a symbolic link stays a link and its target is rewritten;
// hard-linked names keep sharing one file.
TEST(WriteFile, WritesThroughLinks) {
  ScratchDir d;
  std::string target = d.file("real/conf.yaml", "old");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(symlink("real/conf.yaml", d.path("conf.yaml").c_str()), 0);
  FileResult viaLink = WriteFile(Args({{"path", d.path("conf.yaml")}, {"content", "new"}}));
  ASSERT_TRUE(viaLink.Success) << viaLink.Output;
  EXPECT_EQ(viaLink.Output, "已写入 " + d.path("conf.yaml") + " (3 bytes)");
  struct stat st;
  // lstat looks at the link itself; the stat further down follows it to the target.
  ASSERT_EQ(lstat(d.path("conf.yaml").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(d.read("real/conf.yaml"), "new");
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // Both names now share one inode. Replacing the file by a rename would detach twin.yaml and
  // leave the old text under the other name, so the edit has to be written in place.
  ASSERT_EQ(link(target.c_str(), d.path("twin.yaml").c_str()), 0);
  ASSERT_TRUE(EditFile(Args({{"path", d.path("twin.yaml")}, {"old_string", "new"}, {"new_string", "both"}})).Success);
  EXPECT_EQ(d.read("real/conf.yaml"), "both");
}

// Extended attributes (access lists, security labels) stay with the file.
TEST(WriteFile, KeepsExtendedAttributes) {
  ScratchDir d;
  std::string path = d.file("shared.txt", "old");
  if (setxattr(path.c_str(), "user.mivra", "v", 1, 0) != 0) GTEST_SKIP() << "no extended attributes here";
  ASSERT_TRUE(WriteFile(Args({{"path", path}, {"content", "new"}})).Success);
  char value[8] = {};
  // getxattr returns the length of the value, 1 for "v"; a lost attribute would give -1.
  EXPECT_EQ(getxattr(path.c_str(), "user.mivra", value, sizeof value), 1);
  EXPECT_EQ(d.read("shared.txt"), "new");
}

// A name too long to take a temporary file's suffix is still written, in
// place, as it was before files were replaced by a rename.
TEST(WriteFile, NameAtTheLengthLimitIsStillWritten) {
  ScratchDir d;
  // Common Linux file systems allow names of 255 bytes, which leaves room for only five more here.
  const std::string name(250, 'n');
  FileResult made = WriteFile(Args({{"path", d.path(name)}, {"content", "one"}}));
  ASSERT_TRUE(made.Success) << made.Output;
  ASSERT_TRUE(EditFile(Args({{"path", d.path(name)}, {"old_string", "one"}, {"new_string", "two"}})).Success);
  EXPECT_EQ(d.read(name), "two");
}

// Plan items and workflow agents edit in parallel: every reported success
// must be in the file, whichever name of the file each one used.
TEST(EditFile, ParallelUpdatesOfOneFileKeepEveryEdit) {
  ScratchDir d;
  std::string path = d.file("log.txt", "end\n");
  ASSERT_EQ(symlink("log.txt", d.path("alias.txt").c_str()), 0);
  // Four threads with twenty edits each leave 80 marks to find at the end.
  constexpr int kThreads = 4, kEdits = 20;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Half of the threads go through the symbolic link, so exclusion based on the spelling of
      // the path would let the two groups overwrite each other.
      std::string name = t % 2 == 0 ? path : d.path("alias.txt");
      for (int i = 0; i < kEdits; ++i) {
        std::string mark = "t" + std::to_string(t) + "-" + std::to_string(i) + "\n";
        // Each edit puts its mark in front of the last line and keeps that line, so "end\n" stays
        // unique and the next edit can find it. If two edits read the same content before either
        // wrote, one mark would vanish.
        FileResult r = EditFile(Args({{"path", name}, {"old_string", "end\n"}, {"new_string", mark + "end\n"}}));
        if (!r.Success) failures++;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  std::string now = d.read("log.txt");
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEdits; ++i) {
      // The newline is part of the mark; without it t0-1 would also be found inside t0-11.
      std::string mark = "t" + std::to_string(t) + "-" + std::to_string(i) + "\n";
      EXPECT_NE(now.find(mark), std::string::npos) << "lost " << mark;
    }
  }
}

// A reader in the program sees the old or the new content, never an emptied
// or half-written file: whether the file is replaced by a rename or, having
// a second hard link, rewritten in place.
TEST(WriteFile, ConcurrentReaderSeesOldOrNewContent) {
  // Raised to 4 MiB, since the default of 16384 would refuse the 131072 bytes written below.
  SetWriteContentLimit(1 << 22);
  const std::string a(1 << 17, 'a'), b(1 << 17, 'b');
  // The full reply for each content, with the line number ReadFile puts in front. An empty,
  // shortened or mixed file matches neither.
  const std::string shownA = "     1 │ " + a + "\n", shownB = "     1 │ " + b + "\n";
  for (bool hardLinked : {false, true}) {
    SCOPED_TRACE(hardLinked ? "hard-linked" : "single name");
    ScratchDir d;
    std::string path = d.file("big.txt", a);
    if (hardLinked) {
      ASSERT_EQ(link(path.c_str(), d.path("twin.txt").c_str()), 0);
    }
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
      while (!done.load()) {
        FileResult got = ReadFile(Args({{"path", path}}));
        if (got.Output != shownA && got.Output != shownB) torn++;
      }
    });
    // The file starts with a, so beginning with b makes every write change the content.
    for (int i = 0; i < 20; ++i) {
      // Must not be an ASSERT: returning here would destroy a thread that is still running, which
      // ends the program.
      EXPECT_TRUE(WriteFile(Args({{"path", path}, {"content", i % 2 == 0 ? b : a}})).Success);
    }
    // The reader loops until this is set, so it has to come before the join.
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
  }
  SetWriteContentLimit(0);
}

TEST(WriteFile, Failures) {
  ScratchDir d;
  d.file("blocker", "");
  // Nobody reads from this pipe. A plain open for writing would wait for a reader and hang the
  // test; the expected error is the one a non-blocking open gives.
  ASSERT_EQ(mkfifo(d.path("pipe").c_str(), 0600), 0);
  InvalidationCounter graph;
  struct Case {
    const char* name;
    FileArgs args;
    std::string want;
  } cases[] = {
      {"no path", Args({{"content", "x"}}), "错误: path 参数为空"},
      {"parent is a file", Args({{"path", d.path("blocker/f")}, {"content", "x"}}),
       "创建父目录失败: mkdir " + d.path("blocker") + ": not a directory"},
      {"fifo without reader", Args({{"path", d.path("pipe")}, {"content", "x"}}),
       "写入失败: open " + d.path("pipe") + ": no such device or address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileResult r = WriteFile(c.args);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.Output, c.want);
  }
  // None of the failed writes may invalidate the code graph.
  EXPECT_EQ(graph.calls(), 0);
}

struct EditCase {
  const char* name;
  std::string file;
  FileArgs args;  // path filled in by the test
  std::string wantOutput;  // "{path}" stands for the absolute path
  bool success;
  std::string wantFile;  // the file afterwards
};

std::string withPath(std::string text, const std::string& path) {
  // The placeholder is six characters long. Replies without it, such as most errors, pass through
  // unchanged.
  size_t at = text.find("{path}");
  if (at != std::string::npos) text.replace(at, 6, path);
  return text;
}

TEST(EditFile, Cascade) {
  // The same block twice, once indented with blanks and once with tabs. An old text with other
  // indentation matches both, but only when white space is ignored.
  const std::string ambiguous = "    if x {\n        y()\n    }\n\tif x {\n\t\ty()\n\t}\n";
  // The note in the reply tells which comparison matched: exact, with literal escapes restored,
  // ignoring trailing blanks, or ignoring indentation as well. The first two honour replace_all;
  // the tolerant ones need a single match. They compare whole lines, so "foo  " finds the second
  // line of "a  foo\n  foo\n" and not the end of the first.
  const EditCase cases[] = {
      {"exact", "a\nb\nc\n", Args({{"old_string", "b"}, {"new_string", "B"}}), "已替换 1 处 -> {path}", true,
       "a\nB\nc\n"},
      {"CRLF file with LF old text keeps CRLF", "one\r\ntwo\r\nthree\r\n",
       Args({{"old_string", "one\ntwo"}, {"new_string", "1\n2\n2b"}}), "已替换 1 处 -> {path}", true,
       "1\r\n2\r\n2b\r\nthree\r\n"},
      {"LF file with CRLF old text", "one\ntwo\n", Args({{"old_string", "one\r\ntwo"}, {"new_string", "x\r\ny"}}),
       "已替换 1 处 -> {path}", true, "x\ny\n"},
      {"mixed endings all become CRLF", "a\r\nb\nc", Args({{"old_string", "c"}, {"new_string", "C"}}),
       "已替换 1 处 -> {path}", true, "a\r\nb\r\nC"},
      {"literal escapes", "x\ty\nz\n", Args({{"old_string", "x\\ty\\nz"}, {"new_string", "ok"}}),
       "已替换 1 处(已还原字面量转义) -> {path}", true, "ok\n"},
      {"trailing blanks", "f() {\n  a\n}\n", Args({{"old_string", "f() {  \n  a \n"}, {"new_string", "g() {\n  a"}}),
       "已替换 1 处(行尾空白容差匹配) -> {path}", true, "g() {\n  a\n}\n"},
      {"indentation replaces the file's own lines", "\tif x {\n\t\tgo()  \n\t}\n",
       Args({{"old_string", "if x {\n  go()\n}"}, {"new_string", "done"}}), "已替换 1 处(空白/缩进容差匹配) -> {path}",
       true, "done\n"},
      {"tolerant match replaces its own place", "a  foo\n  foo\n",
       Args({{"old_string", "foo  "}, {"new_string", "bar"}}), "已替换 1 处(空白/缩进容差匹配) -> {path}", true,
       "a  foo\nbar\n"},
      {"three exact with replace_all", "x x x", Args({{"old_string", "x"}, {"new_string", "yy"}, {"replace_all", true}}),
       "已替换 3 处 -> {path}", true, "yy yy yy"},
      {"three exact without replace_all", "x x x", Args({{"old_string", "x"}, {"new_string", "y"}}),
       "错误: old_string 出现 3 次,请提供更长上下文或设置 replace_all=true", false, "x x x"},
      {"replace_all given as text counts as false", "x x", Args({{"old_string", "x"}, {"new_string", "y"}, {"replace_all", "true"}}),
       "错误: old_string 出现 2 次,请提供更长上下文或设置 replace_all=true", false, "x x"},
      {"unescaped counts as exact for replace_all", "a\nb a\nb",
       Args({{"old_string", "a\\nb"}, {"new_string", "c"}, {"replace_all", true}}),
       "已替换 2 处(已还原字面量转义) -> {path}", true, "c c"},
      {"tolerant ambiguity fails even with replace_all", ambiguous,
       Args({{"old_string", "if x {\n  y()\n}"}, {"new_string", "z"}, {"replace_all", true}}),
       "错误: old_string 出现 2 次,请提供更长上下文或设置 replace_all=true", false, ambiguous},
      {"nothing of it in the file", "alpha\nbeta\n", Args({{"old_string", "gamma\n delta"}, {"new_string", "x"}}),
       "错误: 在文件中未找到 old_string(该文本不在文件中 —— 请先 Read 确认文件当前内容)", false, "alpha\nbeta\n"},
      {"one line found on its own", "alpha\nbeta\n", Args({{"old_string", "  alpha\ngamma"}, {"new_string", "x"}}),
       "错误: 在文件中未找到 old_string(部分行能单独找到,可能是缩进/空白/相邻行对不上 —— "
       "请重新 Read 该文件并逐字复制 old_string,注意保留原始缩进)",
       false, "alpha\nbeta\n"},
      {"empty old", "a", Args({{"old_string", ""}, {"new_string", "b"}}), "错误: old_string 不能为空", false, "a"},
      {"same texts", "a", Args({{"old_string", "a"}, {"new_string", "a"}}), "错误: new_string 必须与 old_string 不同",
       false, "a"},
      {"new text may be missing", "keep drop", Args({{"old_string", " drop"}}), "已替换 1 处 -> {path}", true, "keep"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir d;
    std::string path = d.file("f.txt", c.file);
    FileArgs args = c.args;
    args["path"] = path;
    FileResult r = EditFile(args);
    EXPECT_EQ(r.Success, c.success);
    EXPECT_EQ(r.Output, withPath(c.wantOutput, path));
    // Checked for refused edits too, which must leave the file as it was.
    EXPECT_EQ(d.read("f.txt"), c.wantFile);
  }
}

TEST(EditFile, FailuresBeforeMatching) {
  ScratchDir d;
  InvalidationCounter graph;
  FileResult noPath = EditFile(Args({{"old_string", "a"}, {"new_string", "b"}}));
  EXPECT_EQ(noPath.Output, "错误: path 参数为空");
  FileResult missing = EditFile(Args({{"path", d.path("nope")}, {"old_string", "a"}, {"new_string", "b"}}));
  EXPECT_FALSE(missing.Success);
  EXPECT_EQ(missing.Output, "读取失败: open " + d.path("nope") + ": no such file or directory");
  // Neither a missing path nor an unreadable file may count as a change.
  EXPECT_EQ(graph.calls(), 0);
}

TEST(EditFile, RemembersWhereTheEditLanded) {
  ScratchDir d;
  InvalidationCounter graph;
  std::string path = d.file("m.txt", "l1\r\nl2\r\ntarget\r\nl4\r\n");
  const std::string old = "target\r\n";
  // The scratch path is new, so nothing has been recorded for it yet.
  EXPECT_FALSE(RecordedEditLine(path, old).has_value());
  FileResult r = EditFile(Args({{"path", path}, {"old_string", old}, {"new_string", "changed\r\nmore\r\n"}}));
  ASSERT_TRUE(r.Success) << r.Output;
  EXPECT_EQ(graph.calls(), 1);
  // Lines count from 1: the old text began on the third line.
  EXPECT_EQ(RecordedEditLine(path, old), 3);
  EXPECT_FALSE(RecordedEditLine(path, "target\n").has_value());  // the raw old text is the key

  std::string now = d.read("m.txt");
  EXPECT_EQ(now, "l1\r\nl2\r\nchanged\r\nmore\r\nl4\r\n");
  EXPECT_EQ(LocateEditTargetLine(now, old), 0);
  EXPECT_EQ(LocateEditTargetLine(now, "changed\nmore"), 3);

  // A later edit under the same key replaces the line.
  d.file("m.txt", "target\n");
  // The old text ends in CRLF and still matches the LF file. The key is that raw text, so the
  // entry changes from 3 to 1.
  ASSERT_TRUE(EditFile(Args({{"path", path}, {"old_string", old}, {"new_string", "t"}})).Success);
  EXPECT_EQ(RecordedEditLine(path, old), 1);
}

TEST(LocateEditTargetLine, Table) {
  struct Case {
    const char* name;
    std::string content, old;
    // Counted from 1, with 0 for no answer. Several exact matches give the first one, but several
    // tolerant matches give 0, as in "b " against "  b\nx\n b\n".
    int64_t want;
  } cases[] = {
      {"first of several exact", "a\nx\nb\nx\n", "x", 2},
      {"CRLF content", "a\r\nb\r\nc\r\n", "b\r\nc", 2},
      {"unescaped", "a\nb\tc\n", "b\\tc", 2},
      {"tolerant", "a\n\tb\n", "  b  ", 2},
      {"tolerant ambiguity", "  b\nx\n b\n", "b ", 0},
      {"nothing", "a\n", "zzz", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocateEditTargetLine(c.content, c.old), c.want) << c.name;
  }
}

TEST(EditMatch, LineComparisonsTrimUnicodeSpace) {
  // U+3000 (ideographic space) and NBSP are white space for the trimmed comparison only.
  LinePlaces trim = locateLineAligned("\xe3\x80\x80x\xc2\xa0\ny\n", "x\ny\n", LineCompare::Trim);
  EXPECT_EQ(trim.count, 1u);
  // The result is the file's own text with its unusual spaces, not the text searched for, so a
  // replacement removes exactly what stands there.
  EXPECT_EQ(trim.text, "\xe3\x80\x80x\xc2\xa0\ny");
  // RStrip ignores white space only at the end, so the leading U+3000 prevents a match.
  EXPECT_EQ(locateLineAligned("\xe3\x80\x80x\n", "x", LineCompare::RStrip).count, 0u);
  // A backslash does not escape another one: of the two before the n, the first stays and the
  // second turns with the n into a line feed. The unknown \q and the lone backslash at the end are
  // kept.
  EXPECT_EQ(unescapeLiteralControls("a\\\\nb\\q\\"), "a\\\nb\\q\\");
}

}  // namespace
}  // namespace mivra::tools
