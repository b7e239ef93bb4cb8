/*
 * Covers path pattern matching, file finding by pattern and line search by regular expression,
 * each checked against exact output text. The tests write a scratch tree, call the tool with named
 * arguments and compare the complete result, so order, line numbers and truncation notes are all
 * part of the contract. Found files are listed newest first, while matching lines follow the
 * directory walk; both lists are cut at 200. Several tests place data where buffering, line limits
 * or short reads could lose lines or shift their numbers.
 */
#include "tools/search_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "base/process.h"
#include "tests/tools/tool_fixture.h"

namespace mivra::tools {
namespace {

TEST(GlobMatch, Table) {
  struct Case {
    const char* pattern;
    const char* rel;
    bool want;
  } cases[] = {
      {"*.go", "a.go", true},
      {"*.go", "src/deep/a.go", true},  // base-name attempt
      {"src/*.go", "src/a.go", true},
      {"src/*.go", "src/sub/a.go", false},  // "*" stops at "/"
      {"**/*.go", "a.go", true},            // "**" matches zero segments
      {"**/*.go", "x/y/a.go", true},
      {"src/**", "src/x/y", true},
      {"src/**/t.go", "src/t.go", true},
      {"src/**/t.go", "src/a/b/t.go", true},
      {"src/**/t.go", "lib/a/t.go", false},
      {"**/test/*.go", "a/test/b/c.go", false},
      {"src\\*.go", "src/a.go", true},  // backslashes read as "/"
      {"src/*.go", "src\\a.go", true},  // in the path too
      {"**/a.go", "x\\y\\a.go", true},
      {"?.go", "a.go", true},
      {"[a-c].go", "b.go", true},
      {"[^a-c].go", "b.go", false},
      {"[a-", "[a-", false},  // malformed matches nothing
      {"*.txt", "a.go", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(globMatch(c.pattern, c.rel), c.want) << c.pattern << " vs " << c.rel;
  }
}

TEST(GlobFile, FindsNewestFirstAndSkipsVendoredTrees) {
  ScratchDir d;
  d.file("a.go", "");
  d.file("src/b.go", "");
  d.file("src/c.txt", "");
  d.file(".git/x.go", "");
  d.file("node_modules/m/y.go", "");
  d.file("lib/vendor/z.go", "");
  // Explicit times make the order certain: src/b.go at 3000 comes before a.go at 1000, although it
  // was created later only by moments.
  d.touch("a.go", 1000);
  d.touch("src/b.go", 3000);

  FileResult r = GlobFile(Args({{"pattern", "*.go"}, {"path", d.root()}}));
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(r.Output, d.path("src/b.go") + "\n" + d.path("a.go") + "\n");

  // "**" also stands for no directory at all, so the top-level a.go is included and both patterns
  // give the same list.
  FileResult rec = GlobFile(Args({{"pattern", "**/*.go"}, {"path", d.root()}}));
  EXPECT_EQ(rec.Output, r.Output);
}

TEST(GlobFile, CutsAtTwoHundredAndCountsTheRest) {
  ScratchDir d;
  for (int i = 0; i < 250; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.txt", i);
    d.file(name, "");
    d.touch(name, 100000 + i);  // f249 is the newest
  }
  FileResult r = GlobFile(Args({{"pattern", "*.txt"}, {"path", d.root()}}));
  EXPECT_TRUE(r.Success);
  std::string want;
  // Runs from 249 down to 50, which is 200 names; the other 50 of the 250 files appear only as the
  // count in the closing line.
  for (int i = 249; i >= 50; --i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.txt", i);
    want += d.path(name) + "\n";
  }
  want += "... 还有 50 个结果被截断\n";
  EXPECT_EQ(r.Output, want);
}

TEST(GlobFile, EdgesOfTheRoot) {
  ScratchDir d;
  // The rule that skips "vendor" also holds for the search root itself, so even a root with this
  // name yields no match.
  d.file("vendor/a.go", "");
  d.file("real/b.go", "");
  d.dir("tree");
  // "**" must list the link but not real/b.go behind it, which keeps the search inside its root
  // and out of link cycles.
  ASSERT_EQ(symlink(d.path("real").c_str(), d.path("tree/link").c_str()), 0);

  struct Case {
    const char* name;
    FileArgs args;
    std::string want;
    bool success;
  } cases[] = {
      {"no pattern", Args({{"path", d.root()}}), "错误: pattern 参数为空", false},
      {"missing root", Args({{"pattern", "*"}, {"path", d.path("nope")}}), "无匹配", true},
      {"root named vendor", Args({{"pattern", "*.go"}, {"path", d.path("vendor")}}), "无匹配", true},
      {"links are entries, never followed", Args({{"pattern", "**"}, {"path", d.path("tree")}}),
       d.path("tree/link") + "\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileResult r = GlobFile(c.args);
    EXPECT_EQ(r.Success, c.success);
    EXPECT_EQ(r.Output, c.want);
  }
}

TEST(GrepFile, MatchesLinesInWalkOrder) {
  ScratchDir d;
  // Mixes a CRLF ending with a last line that has no newline; neither may show in the output,
  // where every match ends in one plain newline.
  d.file("b.txt", "needle one\r\nno\nneedle two");
  d.file("a/c.go", "x\nneedle go\n");
  d.file("a.txt", "needle first\n");
  d.file(".git/h", "needle hidden\n");
  d.file("vendor/v.txt", "needle vendored\n");
  ASSERT_EQ(mkfifo(d.path("pipe").c_str(), 0600), 0);  // never opened: it would block

  FileResult r = GrepFile(Args({{"pattern", "need(le)"}, {"path", d.root()}}));
  EXPECT_TRUE(r.Success);
  // Entries are ordered by name within a directory: "a" sorts before "a.txt", so a/c.go comes
  // first. Sorting whole paths would reverse the two, because "." is a smaller byte than "/".
  EXPECT_EQ(r.Output, d.path("a/c.go") + ":2:needle go\n" + d.path("a.txt") + ":1:needle first\n" +
                          d.path("b.txt") + ":1:needle one\n" + d.path("b.txt") + ":3:needle two\n");

  FileResult glob = GrepFile(Args({{"pattern", "needle"}, {"path", d.root()}, {"glob", "*.go"}}));
  EXPECT_EQ(glob.Output, d.path("a/c.go") + ":2:needle go\n");

  // The glob filters files met during a walk; a path that names a file directly is searched even
  // when its name does not fit.
  FileResult single = GrepFile(Args({{"pattern", "needle f"}, {"path", d.path("a.txt")}, {"glob", "*.go"}}));
  EXPECT_EQ(single.Output, d.path("a.txt") + ":1:needle first\n");
}

// The walk keeps only so many directory levels open and reaches the deeper
// ones by their whole path.
TEST(GrepFile, WalksBelowTheLevelsItHoldsOpen) {
  ScratchDir d;
  std::string dir, want;
  // Files sit at depths 10, 20 and so on to 80. Each expected line is put in front of the earlier
  // ones, so the file at depth 80 heads the list.
  for (int depth = 1; depth <= 80; ++depth) {
    dir += "d/";
    // Per directory "d" sorts before "f.txt": the deepest file comes first.
    if (depth % 10 == 0) want = d.file(dir + "f.txt", "hit\n") + ":1:hit\n" + want;
  }
  EXPECT_EQ(GrepFile(Args({{"pattern", "hit"}, {"path", d.root()}})).Output, want);
}

TEST(GrepFile, StopsAtTheTwoHundredFirstMatch) {
  ScratchDir d;
  std::string lines;
  // The first file alone exceeds the limit: 200 of its 300 matches are shown and the later file
  // never appears. Unlike the file listing, the closing line gives no count of what was left out.
  for (int i = 1; i <= 300; ++i) lines += "hit " + std::to_string(i) + "\n";
  d.file("a.txt", lines);
  d.file("b.txt", "hit in a later file\n");
  FileResult r = GrepFile(Args({{"pattern", "hit"}, {"path", d.root()}}));
  EXPECT_TRUE(r.Success);
  std::string want;
  for (int i = 1; i <= 200; ++i) want += d.path("a.txt") + ":" + std::to_string(i) + ":hit " + std::to_string(i) + "\n";
  want += "... 结果被截断\n";
  EXPECT_EQ(r.Output, want);
}

TEST(GrepFile, ManyFilesKeepTheirLexicalOrderUpToTheCut) {
  ScratchDir d;
  std::vector<std::string> names;
  // 70 files with three matches each make 210, so the cut falls inside a file: 66 files give 198
  // lines and the 67th adds only its first two.
  for (int i = 0; i < 70; ++i) {
    std::string name = "d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt";
    d.file(name, "m a\nskip\nm b\nm c\n");
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());  // the walk's order: per directory, by bytes
  std::string want;
  int n = 0;
  for (const std::string& name : names) {
    for (auto [line, text] : {std::pair{1, "m a"}, {3, "m b"}, {4, "m c"}}) {
      if (n++ < 200) want += d.path(name) + ":" + std::to_string(line) + ":" + text + "\n";
    }
  }
  want += "... 结果被截断\n";
  // Repeated because an order that varied from run to run could pass once by luck. The second
  // pattern selects the same lines without an anchor and has to give identical output.
  for (int round = 0; round < 3; ++round) {
    FileResult r = GrepFile(Args({{"pattern", "^m"}, {"path", d.root()}}));
    ASSERT_EQ(r.Output, want);
    FileResult region = GrepFile(Args({{"pattern", "m [abc]"}, {"path", d.root()}}));
    ASSERT_EQ(region.Output, want);
  }
}

TEST(GrepFile, EachLineIsMatchedOnItsOwnWithoutItsCarriageReturn) {
  ScratchDir d;
  std::string f = d.file("f.txt", "ab\r\ncd\nab cd\n");
  struct Case {
    const char* pattern;
    std::string want;
  } cases[] = {
      {"b$", f + ":1:ab\n"},
      {"\\Acd", f + ":2:cd\n"},
      {"b\\s", f + ":3:ab cd\n"},  // never across a line end
      {"b\\scd", f + ":3:ab cd\n"},
      {"\\bcd\\b", f + ":2:cd\n" + f + ":3:ab cd\n"},
      {"(?s)b..c", "无匹配"},  // "b\r\nc" spans lines
  };
  for (const Case& c : cases) {
    FileResult r = GrepFile(Args({{"pattern", c.pattern}, {"path", d.root()}}));
    EXPECT_EQ(r.Output, c.want) << c.pattern;
  }
}

TEST(GrepFile, LineOfOneMiBEndsTheFile) {
  ScratchDir d;
  std::string shortest_too_long(kGrepMaxLine, 'x');
  std::string longest_fine(kGrepMaxLine - 1, 'x');
  d.file("long.txt", "x1\n" + shortest_too_long + "\nx3\n");
  d.file("fine.txt", longest_fine + "\nx2\n");
  FileResult r = GrepFile(Args({{"pattern", "^x\\d$"}, {"path", d.root()}}));
  EXPECT_EQ(r.Output, d.path("fine.txt") + ":2:x2\n" + d.path("long.txt") + ":1:x1\n");
}

// Line numbers come from counting the newlines skipped between matches, many
// to a machine word: runs of empty lines, lines of every length around eight
// bytes, and a match past a long stretch of them.
TEST(GrepFile, CountsLinesSkippedBetweenMatches) {
  ScratchDir d;
  std::string text = "hit 1\n";
  int line = 1;
  std::string want = d.path("f.txt") + ":1:hit 1\n";
  for (int round = 0; round < 40; ++round) {
    for (int len = 0; len < 19; ++len) {
      text += std::string(static_cast<size_t>(len), 'a' + round % 26) + "\n";
      ++line;
    }
    text += std::string(static_cast<size_t>(round % 5), '\n');
    line += round % 5;
    if (round % 13 == 12) {
      text += "hit " + std::to_string(++line) + "\n";
      want += d.path("f.txt") + ":" + std::to_string(line) + ":hit " + std::to_string(line) + "\n";
    }
  }
  d.file("f.txt", text);
  FileResult r = GrepFile(Args({{"pattern", "^hit"}, {"path", d.root()}}));
  EXPECT_EQ(r.Output, want);
}

// Lines are counted only where a match is, so the count must carry over each
// time the buffer drops the lines it has read: matches at the start, across
// the first block's end, far past it, and on an unterminated last line, for
// a whole-region expression and for one tested line by line.
TEST(GrepFile, NumbersLinesPastTheFirstReadBlock) {
  ScratchDir d;
  std::string text, want;
  std::string f = d.path("big.txt");
  int line = 0;
  // Extends the file text and the expected output together, so the line numbers cannot drift
  // apart. The newline is taken off the shown text because the output adds its own, also after an
  // unterminated line.
  auto add = [&](const std::string& l, bool hit) {
    text += l;
    ++line;
    if (!hit) return;
    std::string shown = l.substr(0, l.size() - (l.back() == '\n' ? 1 : 0));
    want += f + ":" + std::to_string(line) + ":" + shown + "\n";
  };
  add("hit first\n", true);
  while (text.size() < 64 * 1024 - 5) add("filler line of some length\n", false);
  add("hit across the block end\n", true);
  for (int i = 0; i < 20000; ++i) add(i % 7 == 0 ? "\n" : "more filler\n", false);
  add("hit far on\n", true);
  add("hit without newline", true);
  d.file("big.txt", text);
  // Guards the test's own setup: with too little filler, the later matches could fall into the
  // first block and prove nothing.
  ASSERT_GT(text.size(), 200u * 1024);
  EXPECT_EQ(GrepFile(Args({{"pattern", "hit"}, {"path", f}})).Output, want);
  EXPECT_EQ(GrepFile(Args({{"pattern", "^hit"}, {"path", f}})).Output, want);
}

// Files of /proc hand out a page or so per read: a short read is no end of
// file there. The memory map of an idle child is long and stable.
TEST(GrepFile, ReadsOnPastShortReads) {
  base::SpawnOptions opts;
  opts.argv = {"sleep", "60"};
  auto child = base::Spawn(opts);
  ASSERT_TRUE(child.ok()) << child.error().Message();
  std::string smaps = "/proc/" + std::to_string(child->Pid()) + "/smaps";
  // Wait until the loader has finished mapping the program.
  std::string whole;
  // Reads the map until two reads in a row agree, for at most 100 rounds of 20 ms. Counting while
  // the loader still adds mappings would give a number that the later search does not see.
  for (int i = 0; i < 100; ++i) {
    std::string now = base::ReadFile(smaps).value_or("");
    if (!now.empty() && now == whole) break;
    whole = now;
    usleep(20000);
  }
  size_t want = 0;
  // The leading newline ties the match to the start of a line, as "^" does in the pattern, so
  // fields such as KernelPageSize are not counted.
  for (size_t at = whole.find("\nSize:"); at != std::string::npos; at = whole.find("\nSize:", at + 1)) ++want;
  ASSERT_GT(whole.size(), 16384u) << "the map should span several reads";
  FileResult r = GrepFile(Args({{"pattern", "^Size:"}, {"path", smaps}}));
  (void)child->KillTree();
  // Each match prints one line, so newlines stand for matches. This holds as long as the child has
  // fewer mappings than the 200-match limit.
  EXPECT_EQ(static_cast<size_t>(std::count(r.Output.begin(), r.Output.end(), '\n')), want) << r.Output;
}

TEST(GrepFile, Failures) {
  ScratchDir d;
  struct Case {
    const char* name;
    FileArgs args;
    std::string want;
    bool success;
  } cases[] = {
      {"no pattern", Args({{"pattern", 5}}), "错误: pattern 参数为空", false},
      {"bad expression", Args({{"pattern", "("}}), "正则错误: missing ): (", false},
      {"missing path", Args({{"pattern", "x"}, {"path", d.path("nope")}}),
       "路径不存在: stat " + d.path("nope") + ": no such file or directory", false},
      {"nothing found", Args({{"pattern", "x"}, {"path", d.root()}}), "无匹配", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileResult r = GrepFile(c.args);
    EXPECT_EQ(r.Success, c.success);
    EXPECT_EQ(r.Output, c.want);
  }
}

}  // namespace
}  // namespace mivra::tools
