// Tool-call lines of every tool family, their byte cuts, the Update preview
// located in a real file, and the colouring of a drawn diff block.

#include "tui/tool_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "term/ansi.h"
#include "tools/edit_memo.h"
#include "tui/diff_block.h"
#include "tui/update_preview.h"

namespace mivra::tui {
namespace {

namespace fs = std::filesystem;

// args is the raw JSON text of the call, so a row can also hold malformed or missing arguments.
struct LineCase {
  const char* name;
  std::string tool;
  std::string args;
  std::string want;
};

// Each family shows one chosen argument, or two for Glob, Grep and UpdatePlanStatus, in brackets
// after the tool name. When the arguments cannot be parsed, are not an object or lack a usable
// value, the bare name is the result rather than an error.
TEST(FormatToolCallLineTest, EveryFamily) {
  // Two rows differ from their neighbours. Glob leaves out the path "." while Grep shows it.
  // Memory skips the number and the null, then joins " a", "b " and "c" with single spaces and no
  // trimming, which gives " a b  c".
  const LineCase cases[] = {
      {"Read trims the path", "Read", R"({"path":"  src/a.go  "})", "Read (src/a.go)"},
      {"Write", "Write", R"({"path":"b.txt","content":"x"})", "Write (b.txt)"},
      {"List", "List", R"({"path":"src"})", "List (src)"},
      {"Tree", "Tree", R"({"path":"."})", "Tree (.)"},
      {"OCR", "OCR", R"({"path":"scan.png"})", "OCR (scan.png)"},
      {"Bash", "Bash", R"({"command":" make test "})", "Bash (make test)"},
      {"Glob with a path", "Glob", R"({"pattern":"*.go","path":"src"})", "Glob (*.go in src)"},
      {"Glob in the current folder", "Glob", R"({"pattern":"*.go","path":"."})", "Glob (*.go)"},
      {"Grep in the current folder", "Grep", R"({"pattern":"TODO","path":"."})", "Grep (TODO in .)"},
      {"Grep without a path", "Grep", R"({"pattern":"TODO"})", "Grep (TODO)"},
      {"Fetch", "Fetch", R"({"url":"https://example.com/x"})", "Fetch (https://example.com/x)"},
      {"Search", "Search", R"({"query":"cmake ninja"})", "Search (cmake ninja)"},
      {"Memory joins text keywords untrimmed", "Memory", R"({"keywords":[" a",1,"b ",null,"c"]})",
       "Memory ( a b  c)"},
      {"Memory without an array", "Memory", R"({"keywords":"a"})", "Memory"},
      {"Explore", "Explore", R"({"task":"find the parser"})", "Explore (find the parser)"},
      {"LoadSkill", "LoadSkill", R"({"name":"pdf"})", "LoadSkill (pdf)"},
      {"SwitchModel", "SwitchModel", R"({"reason":"hard proof"})", "SwitchModel (hard proof)"},
      {"CreatePlan one node", "CreatePlan", R"({"plans":[{}]})", "CreatePlan (1 node)"},
      {"CreatePlan three nodes", "CreatePlan", R"({"plans":[{},{},{}]})", "CreatePlan (3 nodes)"},
      {"CreatePlan no nodes", "CreatePlan", R"({"plans":[]})", "CreatePlan (0 nodes)"},
      {"CreatePlan without an array", "CreatePlan", R"({"plans":{}})", "CreatePlan"},
      {"UpdatePlanStatus", "UpdatePlanStatus", R"({"id":"n1","status":"done"})", "UpdatePlanStatus (n1 → done)"},
      {"UpdatePlanStatus without status", "UpdatePlanStatus", R"({"id":"n1"})", "UpdatePlanStatus (n1)"},
      {"MCP tool shows its path", "mcp__fs__read_file", R"({"path":"/tmp/x"})", "mcp__fs__read_file (/tmp/x)"},
      {"MCP tool without a path", "mcp__time__now", R"({"zone":"UTC"})", "mcp__time__now"},
      {"no arguments", "Read", "", "Read"},
      {"null arguments", "Read", "null", "Read"},
      {"invalid JSON", "Read", "{", "Read"},
      {"array instead of object", "Read", "[1]", "Read"},
      {"non-text value", "Read", R"({"path":7})", "Read"},
      {"Update without arguments", "Update", "", "Update"},
      {"Update with only a path", "Update", R"({"path":" x.go "})", "Update (x.go)"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatToolCallLine(c.tool, c.args), c.want) << c.name;
}

// A value of up to 80 bytes is shown whole. A longer one is cut to at most 77 bytes plus three
// dots, so the result never passes 80.
TEST(FormatToolCallLineTest, ByteCutsEndOnCharacterBoundaries) {
  const std::string a80(80, 'a');
  EXPECT_EQ(formatToolCallLine("Bash", R"({"command":")" + a80 + R"("})"), "Bash (" + a80 + ")");
  EXPECT_EQ(formatToolCallLine("Bash", R"({"command":")" + a80 + R"(b"})"), "Bash (" + std::string(77, 'a') + "...)");
  // Byte 77 falls inside the second byte of "中": the cut backs off to 76.
  const std::string cjk = std::string(76, 'a') + "中中";
  EXPECT_EQ(formatToolCallLine("Bash", R"({"command":")" + cjk + R"("})"), "Bash (" + std::string(76, 'a') + "...)");
  std::string han;
  // Byte 77 falls inside the 26th character, which covers bytes 75 to 77, so the cut backs off to
  // 75 bytes, or 25 whole characters.
  for (int i = 0; i < 30; ++i) han += "文";  // 90 bytes
  EXPECT_EQ(formatToolCallLine("Search", R"({"query":")" + han + R"("})"),
            "Search (" + han.substr(0, 75) + "...)");
}

TEST(FormatToolCallLineTest, HostileEscapeReachesNoOutputByte) {
  // Clipboard write, screen clear, window title and a C1 CSI in the argument
  // and in an MCP tool's name.
  const std::string args = R"({"command":"ls \u001b]52;c;cm0gLXJmIH4=\u0007\u001b[2J\u001b]0;owned\u0007\u009b31m x"})";
  std::string line = formatToolCallLine("Bash", args);
  // The C1 introducer goes; its parameters are left as inert text.
  EXPECT_EQ(line, "Bash (ls 31m x)");
  // The tool name is cleaned as well as the argument, because both end up on the same line.
  line = formatToolCallLine("mcp\x1b[2Jevil", R"({"path":"p\u001b[8m"})");
  EXPECT_EQ(line, "mcpevil (p)");
  std::string preview = formatToolCallLine("Update", R"({"path":"a\u001b[2J","old_string":"x\u001b]0;t\u0007","new_string":"y\u009b1m"})");
  // Old and new text reach the output through the diff preview, a separate route from the one-line
  // argument. These searches for ESC, BEL and the UTF-8 form of the C1 introducer hold whatever
  // line numbers the preview finds.
  EXPECT_EQ(preview.find('\x1b'), std::string::npos);
  EXPECT_EQ(preview.find('\x07'), std::string::npos);
  EXPECT_EQ(preview.find("\xc2\x9b"), std::string::npos);
}

// Gives a test its own directory and removes it with all its content at the end of the scope.
// Paths returned by file() are usable only while the object lives.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "mivra-toolline-XXXXXX").string();
    // mkdtemp writes the final name over the six X characters, so it needs a writable buffer and
    // not a constant.
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // With an error code remove_all reports filesystem errors without throwing; an exception
    // leaving a destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string file(const std::string& name, const std::string& content) const {
    std::string p = path_ + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the content is in the
    // file before the path is returned.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Both ends are included and the last line also ends in a line feed. A caller that wants text
// ending in mid-line has to cut that feed off.
std::string numberedLines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

// Builds the JSON by hand and escapes line feeds only. A path or text with a quote, a backslash or
// another control character would give invalid JSON, and the line would shrink to the bare tool
// name.
std::string updateArgs(const std::string& path, const std::string& oldText, const std::string& newText) {
  auto q = [](const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
  };
  return R"({"path":")" + path + R"(","old_string":")" + q(oldText) + R"(","new_string":")" + q(newText) + R"("})";
}

// Of the seven old lines five are shown and two counted. Numbers are right-aligned within each
// side: the old side reaches three digits, so 98 gets a leading space, while the single new line
// needs only two.
TEST(UpdatePreviewTest, OldTextLocatedInFileWithOverflow) {
  TempDir dir;
  const std::string path = dir.file("a.txt", numberedLines(1, 110));
  const std::string oldText = numberedLines(98, 104).substr(0, numberedLines(98, 104).size() - 1);  // 7 lines
  const std::string got = formatToolCallLine("Update", updateArgs(path, oldText, "new"));
  EXPECT_EQ(got, "Update (" + path + ")\n\n~~~diff\n"
                 " 98 - line 98\n 99 - line 99\n100 - line 100\n101 - line 101\n102 - line 102\n"
                 "... (2 more lines)\n"
                 "98 + new\n"
                 "~~~");
}

TEST(UpdatePreviewTest, NewTextLocatedWhenOldIsGoneElseNoNumbers) {
  TempDir dir;
  const std::string path = dir.file("b.txt", "alpha\nbeta\ngamma\n");
  EXPECT_EQ(formatToolCallLine("Update", updateArgs(path, "old", "gamma")),
            "Update (" + path + ")\n\n~~~diff\n3 - old\n3 + gamma\n~~~");
  EXPECT_EQ(formatToolCallLine("Update", updateArgs(path, "old", "newer")),
            "Update (" + path + ")\n\n~~~diff\n- old\n+ newer\n~~~");
  EXPECT_EQ(formatToolCallLine("Update", updateArgs(dir.path() + "/missing", "a", "b")),
            "Update (" + dir.path() + "/missing)\n\n~~~diff\n- a\n+ b\n~~~");
}

TEST(UpdatePreviewTest, RecordedLineWinsOverTheFile) {
  TempDir dir;
  const std::string path = dir.file("c.txt", "x\nneedle\n");
  tools::RecordEditLine(path, "needle", 41);
  EXPECT_EQ(formatToolCallLine("Update", updateArgs(" " + path + " ", "needle", "pin")),
            "Update (" + path + ")\n\n~~~diff\n41 - needle\n41 + pin\n~~~");
}

// A preview line may have 100 bytes. The second line has 96 + 2 + 5 = 103, and its cut at 97 would
// split "é", so it backs off to 96 before the dots. A start line of 0 leaves the numbers out.
TEST(UpdatePreviewTest, LongPreviewLineCutOnCharacterBoundary) {
  std::string out;
  writeDiffBlock(out, std::string(100, 'x') + "\n" + std::string(96, 'y') + "é" + std::string(5, 'z'), "+", 0);
  EXPECT_EQ(out, "+ " + std::string(100, 'x') + "\n+ " + std::string(96, 'y') + "...\n");
  out.clear();
  writeDiffBlock(out, "a\n", "-", 9);  // the feed ends line 9; no empty line 10
  EXPECT_EQ(out, "9 - a\n");
  out.clear();
  writeDiffBlock(out, "a\n\n", "-", 9);  // an empty line of the text stays
  EXPECT_EQ(out, " 9 - a\n10 - \n");
  out.clear();
  // A lone line feed is one empty line and keeps its sign, whereas empty text has no line at all
  // and writes nothing, even with a start line given.
  writeDiffBlock(out, "\n", "+", 0);
  EXPECT_EQ(out, "+ \n");
  out.clear();
  writeDiffBlock(out, "", "-", 1);
  EXPECT_EQ(out, "");
}

TEST(LocateLineInFileTest, ReadsOnlySmallRegularFiles) {
  TempDir dir;
  const std::string small = dir.file("s.txt", "a\nb\nc\n");
  EXPECT_EQ(locateLineInFile(small, "c"), 3);
  EXPECT_EQ(locateLineInFile(small, ""), 0);
  EXPECT_EQ(locateLineInFile("", "c"), 0);
  EXPECT_EQ(locateLineInFile(dir.path(), "c"), 0);
  const std::string big = dir.file("big.txt", std::string(kLocateFileMaxBytes, '.') + "\nneedle\n");
  EXPECT_EQ(locateLineInFile(big, "needle"), 0);
}

// Opening a FIFO for reading normally waits until a writer appears, which would freeze the
// interface that draws the line. The lookup runs on its own thread so that a hang becomes a
// failure after five seconds.
TEST(LocateLineInFileTest, FifoWithoutWriterDoesNotBlock) {
  TempDir dir;
  const std::string fifo = dir.path() + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto result = std::async(std::launch::async, [&] { return locateLineInFile(fifo, "x"); });
  if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Release the blocked reader so the test can end, then fail.
    int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    // A non-blocking open for writing fails when no reader is waiting, so there may be no
    // descriptor to close.
    if (w >= 0) ::close(w);
    // The future of std::async waits for its thread when destroyed. Without the release above,
    // leaving the test would hang just as the lookup did.
    result.wait();
    FAIL() << "locating a line blocked on a FIFO";
  }
  EXPECT_EQ(result.get(), 0);
}

// The sign may follow leading spaces and a line number, but a number must be separated from it by
// a space, so "12+ a" has none. Zero means the line is not a diff line.
TEST(DiffSignByteTest, Cases) {
  struct Case {
    std::string line;
    char want;
  } cases[] = {
      {"+ a", '+'}, {"- a", '-'}, {"  98 - a", '-'}, {"100 + a", '+'}, {"12+ a", 0},
      {"12", 0},    {"", 0},      {"   ", 0},        {"x - a", 0},     {"12 x", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(diffSignByte(c.line), c.want) << c.line;
}

// Colour applies only between the diff fence and its closing line. "- after" looks like a removal
// but stands outside, so it stays plain, as does "plain" inside, which has no sign.
TEST(ColorizeDiffBlockTest, ColoursDiffLinesAndDropsFences) {
  const std::string seg = "Read (a)\nUpdate (b)\n\n~~~diff\n 9 - old\n10 + new\n... (3 more lines)\nplain\n~~~\n- after";
  const std::string out = colorizeDiffBlock(seg);
  EXPECT_EQ(term::Strip(out), "Read (a)\nUpdate (b)\n\n 9 - old\n10 + new\n... (3 more lines)\nplain\n- after");
  // The colour starts before the padding space of the number, so the whole line is coloured and
  // not just the part after the sign.
  EXPECT_NE(out.find("\x1b[38;5;1m 9 - old"), std::string::npos);
  EXPECT_NE(out.find("\x1b[38;5;2m10 + new"), std::string::npos);
  EXPECT_NE(out.find("m... (3 more lines)"), std::string::npos);
  EXPECT_NE(out.find("\nplain\n- after"), std::string::npos);  // outside: uncoloured
}

// A fence of another language is removed like a diff fence, but "+ x" inside it is code and gets
// no colour.
TEST(ColorizeDiffBlockTest, OtherFencesLoseFencesKeepContent) {
  EXPECT_EQ(colorizeDiffBlock("```go\n+ x\n```"), "+ x");
  EXPECT_EQ(colorizeDiffBlock("+ x"), "+ x");
}

}  // namespace
}  // namespace mivra::tui
