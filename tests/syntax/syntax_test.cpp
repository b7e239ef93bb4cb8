/*
 * Tests the language table, the parser and the highlighter on short programs. The table tests pair
 * each language with its entry in samples() and check lookups by name, alias and file name. The
 * parsing tests cover giving up on a time or work limit, reuse after giving up, and parallel use.
 * The highlighting tests check captures, the order and bounds of spans, and that text highlighted
 * in chunks gives the same spans as the whole.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "syntax/highlight.h"
#include "syntax/language.h"
#include "syntax/tree.h"

namespace mivra::syntax {
namespace {

// A small, valid program for every language in the table.
const std::map<std::string, std::string>& samples() {
  static const std::map<std::string, std::string> m = {
      {"bash", "#!/bin/sh\nfor f in *.txt; do echo \"$f\"; done\n"},
      {"c", "#include <stdio.h>\nint main(void) { printf(\"hi\\n\"); return 0; }\n"},
      {"cpp", "#include <vector>\ntemplate <class T> struct Box { T v; };\nint main() { std::vector<int> a{1}; }\n"},
      {"csharp", "using System;\nclass A { static void Main() { Console.WriteLine(\"hi\"); } }\n"},
      {"dart", "void main() {\n  var x = 1;\n  print('hi $x');\n}\n"},
      {"go", "package main\n\nimport \"fmt\"\n\nfunc main() { fmt.Println(\"hi\") }\n"},
      {"java", "public class A { public static void main(String[] a) { System.out.println(\"hi\"); } }\n"},
      {"javascript", "const f = (x) => x * 2;\nfunction g() { return <div>hi</div>; }\n"},
      {"json", "{\"a\": [1, 2.5, true, null], \"b\": \"x\"}\n"},
      {"kotlin", "fun main() {\n    val x = 1\n    println(\"hi $x\")\n}\n"},
      {"lua", "local function f(x)\n  return x + 1\nend\nprint(f(1))\n"},
      {"luau", "local function f(x: number): number\n  return x + 1\nend\n"},
      {"pascal", "program Hello;\nbegin\n  writeln('hi');\nend.\n"},
      {"php", "<?php\nfunction f($x) { return $x + 1; }\necho f(1);\n"},
      {"python", "def f(x):\n    return x + 1\n\nprint(f(1))\n"},
      {"ruby", "def f(x)\n  x + 1\nend\nputs f(1)\n"},
      {"rust", "fn main() {\n    let x: i32 = 1;\n    println!(\"{}\", x);\n}\n"},
      {"scala", "object A {\n  def main(args: Array[String]): Unit = println(\"hi\")\n}\n"},
      {"svelte", "<script>\n  let n = 0;\n</script>\n<button on:click={() => n++}>{n}</button>\n"},
      {"swift", "func f(_ x: Int) -> Int {\n    return x + 1\n}\nprint(f(1))\n"},
      {"tsx", "const A = (p: {n: number}) => <div>{p.n}</div>;\n"},
      {"typescript", "interface P { n: number }\nconst f = (p: P): number => p.n;\n"},
      {"vue", "<template>\n  <div>{{ msg }}</div>\n</template>\n<script>\nexport default {}\n</script>\n"},
  };
  return m;
}

TEST(SyntaxLanguages, EveryGrammarLoadsAndParsesItsSample) {
  // A new language needs a sample under its exact name, or this test fails. The size check also
  // catches a sample left over from a removed language.
  ASSERT_EQ(Languages().size(), samples().size());
  for (const auto& lang : Languages()) {
    SCOPED_TRACE(std::string(lang.name));
    auto it = samples().find(std::string(lang.name));
    ASSERT_NE(it, samples().end());
    auto tree = Parse(lang, it->second);
    ASSERT_TRUE(tree.ok()) << tree.error().Message();
    // Tree-sitter returns a tree even for text with syntax errors, so a successful parse alone
    // would not show that the grammar accepts the sample.
    EXPECT_TRUE(tree->Clean()) << ts_node_string(ts_tree_root_node(tree->get()));
  }
}

TEST(SyntaxLanguages, EveryHighlightQueryCompiles) {
  for (const auto& lang : Languages()) {
    // A language may have a grammar but no highlight queries; there is nothing to compile then.
    if (lang.highlight_files.empty()) continue;
    auto st = CheckHighlightQuery(lang);
    EXPECT_TRUE(st.ok()) << st.error().Message();
  }
}

TEST(SyntaxLanguages, FindsByNameAliasAndFileName) {
  struct Case {
    const char* query;
    const char* want;  // "" for none
  } names[] = {{"Python", "python"}, {"py", "python"}, {"ts", "typescript"}, {"C++", "cpp"},
               {"c#", "csharp"},     {"sh", "bash"},   {"klingon", ""}};
  for (const auto& c : names) {
    const Language* l = FindLanguage(c.query);
    EXPECT_EQ(l ? std::string(l->name) : "", c.want) << c.query;
  }
  // The cases pin the rules: letter case is ignored (main.GO), the last extension decides
  // (x.d.ts), a bare dot name (.py) has no extension, and a dot in a folder's name does not count.
  Case files[] = {{"src/app.tsx", "tsx"},   {"a/b/main.GO", "go"}, {"x.d.ts", "typescript"},
                  {"lib.rs", "rust"},        {"App.vue", "vue"},   {"unit.pas", "pascal"},
                  {"script.luau", "luau"},   {"README", ""},       {".py", ""},
                  {"dir.py/file", ""},       {"k.kts", "kotlin"}};
  for (const auto& c : files) {
    const Language* l = DetectLanguage(c.query);
    EXPECT_EQ(l ? std::string(l->name) : "", c.want) << c.query;
  }
}

// The capture of the first span that covers the first byte of word's first occurrence, or "" if
// none does. Spans are half-open: in "fn main() { let x = 42; }" the word "42" is at 20, so a span
// of 20 to 22 matches and one ending at 20 does not.
std::string captureAt(const std::vector<HighlightSpan>& spans, const std::string& code, const std::string& word) {
  auto pos = code.find(word);
  for (const auto& s : spans) {
    if (s.start <= pos && pos < s.end) return std::string(s.capture);
  }
  return "";
}

TEST(SyntaxHighlight, MarksKeywordsStringsAndComments) {
  struct Case {
    const char* lang;
    std::string code;
    std::string word;
    std::string capture_prefix;
  } cases[] = {
      {"python", "def f(x):\n    # note\n    return 'hi'\n", "def", "keyword"},
      {"python", "def f(x):\n    # note\n    return 'hi'\n", "# note", "comment"},
      {"python", "def f(x):\n    # note\n    return 'hi'\n", "'hi'", "string"},
      {"go", "package main\nfunc main() { s := \"txt\" }\n", "\"txt\"", "string"},
      {"go", "package main\nfunc main() { s := \"txt\" }\n", "func", "keyword"},
      {"rust", "fn main() { let x = 42; }\n", "42", "constant"},
      {"typescript", "const x: number = 1;\n", "number", "type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + c.word);
    auto spans = Highlight(*FindLanguage(c.lang), c.code);
    // Only the start is compared, so a finer capture name such as "keyword.function" would pass
    // for "keyword".
    EXPECT_THAT(captureAt(spans, c.code, c.word), ::testing::StartsWith(c.capture_prefix));
  }
}

TEST(SyntaxHighlight, SpansAreOrderedDisjointAndInsideTheCap) {
  std::string big;
  while (big.size() < kMaxHighlightBytes * 2) big += "x = 'abc'  # comment\n";
  auto spans = Highlight(*FindLanguage("python"), big);
  // Without any spans the loop below would check nothing and the test would pass.
  ASSERT_FALSE(spans.empty());
  uint32_t prev = 0;
  for (const auto& s : spans) {
    // Spans may touch but not overlap: one ending at 5 may be followed by one starting at 5.
    EXPECT_LE(prev, s.start);
    EXPECT_LT(s.start, s.end);
    prev = s.end;
  }
  // The text is at least twice the cap, so a highlighter that ignored the cap would end beyond it.
  EXPECT_LE(prev, kMaxHighlightBytes);
}

TEST(SyntaxParse, GivesUpAfterTheTimeLimit) {
  std::string big;
  while (big.size() < 4 * 1024 * 1024) big += "int f(int a) { return a * (a + 1) / 3; }\n";
  // Megabytes of code cannot be parsed in a microsecond, so the outcome does not depend on the
  // machine's speed.
  auto tree = Parse(*FindLanguage("c"), big, std::chrono::microseconds(1));
  ASSERT_FALSE(tree.ok());
  EXPECT_TRUE(tree.error().Is(base::ErrDeadlineExceeded())) << tree.error().Message();
}

// A limit on work gives up alike on every run, wherever the machine's time
// goes; ordinary code parses well within what highlighting allows it.
TEST(SyntaxParse, GivesUpAfterItsWork) {
  std::string code;
  while (code.size() < 16 * 1024) code += "int f(int a) { return a * (a + 1) / 3; }\n";
  const Language& c = *FindLanguage("c");
  auto capped = ParseCapped(c, code, 1);
  ASSERT_FALSE(capped.ok());
  EXPECT_TRUE(capped.error().Is(base::ErrDeadlineExceeded())) << capped.error().Message();
  // A quarter of the allowance must be enough, which leaves a margin before ordinary code of this
  // size would lose its highlighting.
  EXPECT_TRUE(ParseCapped(c, code, HighlightChecksFor(code.size()) / 4).ok());
}

// Parsers are reused between parses: one that gave up part-way must start
// the next text afresh rather than resume the old one.
TEST(SyntaxParse, AParseAfterAGiveUpSeesOnlyItsOwnText) {
  std::string big;
  while (big.size() < 4 * 1024 * 1024) big += "int f(int a) { return a * (a + 1) / 3; }\n";
  const Language& c = *FindLanguage("c");
  // Leaves a parse of the same language unfinished, so that the next call has something to resume
  // by mistake.
  ASSERT_FALSE(Parse(c, big, std::chrono::microseconds(1)).ok());
  auto tree = Parse(c, "int x;\n");
  ASSERT_TRUE(tree.ok()) << tree.error().Message();
  TSNode root = ts_tree_root_node(tree->get());
  // "int x;\n" is 7 bytes; a root ending elsewhere would mean the tree is not of this text alone.
  EXPECT_EQ(ts_node_end_byte(root), 7u);
  EXPECT_TRUE(tree->Clean()) << ts_node_string(root);
}

// Threads parse in parallel, each many times; every tree matches its text.
// Svelte's scanner state is freed after each parse: the leak checker of
// sanitizer builds fails the run otherwise.
TEST(SyntaxParse, ParallelParsesLeaveNothingBehind) {
  const Language& svelte = *FindLanguage("svelte");
  std::string text = samples().at("svelte");
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        auto tree = Parse(svelte, text);
        // Threads only count successes; the total is checked once after the joins, 8 threads times
        // 20 parses making 160. The joins also keep the captured locals alive for as long as the
        // threads use them.
        if (tree.ok() && tree->Clean() && ts_node_end_byte(ts_tree_root_node(tree->get())) == text.size()) ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 8 * 20);
}

bool sameSpan(const HighlightSpan& a, const HighlightSpan& b) {
  return a.start == b.start && a.end == b.end && a.capture == b.capture;
}

// A chunk's spans are decided by the text before its end: every prefix's
// spans before its last chunk are the whole text's. Places to cut inside a
// string or an open bracket are passed over.
TEST(SyntaxHighlight, ChunksAreDecidedByTheTextBeforeThem) {
  const Language& py = *FindLanguage("python");
  const std::string code =
      "def a(x):\n    return x[1:]  # one\n\nb = \"\"\"doc\n\nc = 'in the string'\n\"\"\"\n\nd = [1,\n\ne]\n\n"
      "@wrap\ndef f():\n    pass\n\n\nclass C:\n    def m(self):\n        return 2\n\nz = 3\n";
  const ChunkedSpans whole = HighlightChunks(py, code, 8);
  // If nothing were ever cut, open would be 0 and the comparisons below would have no settled
  // spans to compare.
  ASSERT_GT(whole.open, 0u);
  // Runs from the empty prefix to the whole text, so the code also ends in the middle of words,
  // strings and brackets.
  for (size_t k = 0; k <= code.size(); ++k) {
    const ChunkedSpans part = HighlightChunks(py, std::string_view(code).substr(0, k), 8);
    const std::string_view line = std::string_view(code).substr(part.open, 6);
    // Both lines start at column 0 after a blank line and so look like good places to cut, but "c
    // = " is inside the docstring and "e]" inside the open list. An open of 0 means no cut was
    // made.
    EXPECT_TRUE(part.open == 0 || (!line.starts_with("c = ") && !line.starts_with("e]"))) << k;
    size_t i = 0;
    // Only spans that start before open are settled; later ones may still change as more text
    // arrives.
    for (; i < part.spans.size() && part.spans[i].start < part.open; ++i) {
      ASSERT_LT(i, whole.spans.size());
      EXPECT_TRUE(sameSpan(part.spans[i], whole.spans[i])) << "prefix " << k << ", span " << i;
    }
    // The other direction: the whole text must have no further span before the cut. If 3 spans
    // matched, whole.spans[3] has to start at or after part.open.
    EXPECT_TRUE(i == whole.spans.size() || whole.spans[i].start >= part.open) << k;
  }
  // Code with nowhere to cut is one chunk, highlighted as a whole.
  const std::string one = "class C:\n    def m(self):\n        return 'x'\n\n    def n(self):\n        pass\n";
  // The blank line here is followed by an indented method, still inside the class, so it is no
  // place to cut.
  const ChunkedSpans chunked = HighlightChunks(py, one, 2);
  const std::vector<HighlightSpan> plain = Highlight(py, one);
  EXPECT_EQ(chunked.open, 0u);
  ASSERT_EQ(chunked.spans.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) EXPECT_TRUE(sameSpan(chunked.spans[i], plain[i])) << i;
}

TEST(SyntaxHighlight, QueryingStopsAfterItsWork) {
  const Language& py = *FindLanguage("python");
  // Work is checked every hundred or so steps: long enough code for some.
  std::string code;
  // Each round adds 34 bytes, 1700 in all.
  for (int i = 0; i < 50; ++i) code += "def f(x):\n    return 'hi'  # note\n";
  auto tree = Parse(py, code);
  ASSERT_TRUE(tree.ok());
  EXPECT_FALSE(HighlightTree(py, *tree, code, HighlightChecksFor(code.size())).empty());
  // The same tree gave spans with the normal allowance, so an empty result here comes from the
  // limit and not from the parse.
  EXPECT_TRUE(HighlightTree(py, *tree, code, 0).empty());
}

}  // namespace
}  // namespace mivra::syntax
