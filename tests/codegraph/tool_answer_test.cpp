// The CodeGraph tool's answers, text for text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "codegraph/tool_answer.h"

namespace mivra::codegraph {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Each edge feeds a particular answer. IShape has only an extends edge, which triggers the
// fallback of implementers, while Disk has one extends and one implements edge, so supertypes has
// to list both kinds. Store has no signature and so prints without a second line. The paths are
// plain text; no such files are created.
std::shared_ptr<Graph> sample() {
  auto g = std::make_shared<Graph>();
  g->addSymbol({"Server", "type", "srv/server.go", 3, 9, "", "type Server struct", "go", true});
  g->addSymbol({"Start", "method", "srv/server.go", 11, 14, "Server", "func (s *Server) Start() error", "go", true});
  g->addSymbol({"Store", "type", "srv/store.go", 2, 4, "", "", "go", true});
  g->addRef({"Start", "main.go", 7});
  g->addEdge({"main", "Start", "Server.Start", "call", "main.go", 7});
  g->addEdge({"Server.Start", "listen", "", "call", "srv/server.go", 12});
  g->addEdge({"Disk", "Store", "", "implements", "srv/disk.go", 5});
  g->addEdge({"Disk", "Base", "", "extends", "srv/disk.go", 5});
  g->addEdge({"Circle", "IShape", "", "extends", "shapes.cs", 2});
  g->addEdge({"main.go", "fmt", "", "import", "main.go", 3});
  return g;
}

// Runs the real index over an empty directory, with a builder that returns the sample graph.
// builds_ counts the builds and fail_ makes the next ones fail. The builder captures this, so it
// may run only while the fixture is alive.
class ToolAnswerTest : public ::testing::Test {
 protected:
  ToolAnswerTest() {
    root_ = fs::temp_directory_path() / ("cg-tool-" + std::to_string(::getpid()));
    fs::create_directories(root_);
    index_ = Index::NewIndex(root_.string(), {[this](const std::string&, const std::string&) -> base::Result<Assembled> {
                                               builds_++;
                                               if (fail_) return base::Error("boom");
                                               return Assembled{sample(), false};
                                             },
                                             std::chrono::milliseconds(600), "/nonexistent-home"});
  }
  ~ToolAnswerTest() override { fs::remove_all(root_); }
  // Leaves the fourth query field empty and the fifth at 60 for every question; only the impact
  // test passes a depth other than 3.
  ToolAnswer ask(std::string op, std::string name = "", std::string path = "", int64_t depth = 3) {
    return AnswerCodeGraph(index_.get(), {op, name, path, "", 60, depth});
  }
  fs::path root_;
  std::shared_ptr<Index> index_;
  int builds_ = 0;
  bool fail_ = false;
};

// The table also pins how names match. "Start" finds callees recorded under Server.Start, so a
// bare name reaches a qualified one, and "sto" finds Store, so symbol search ignores case and
// accepts part of a name. The IShape answer says openly that it comes from extends edges.
TEST_F(ToolAnswerTest, AnswersEveryOpWithItsText) {
  struct Case {
    std::string op, name, path;
    std::string want;
  } cases[] = {
      {"def", "Server.Start", "",
       "\"Server.Start\" 的定义,共 1 条:\n\nsrv/server.go:11  [method] Server.Start\n    func (s *Server) Start() error\n"},
      {"refs", "Start", "", "\"Start\" 的引用,共 1 处:\n\nmain.go:7\n"},
      {"callers", "Server.Start", "", "调用 \"Server.Start\" 的地方,共 1 处:\n\nmain.go:7  ← main\n"},
      {"callees", "Start", "", "\"Start\" 调用的函数,共 1 处:\n\nsrv/server.go:12  → listen\n"},
      {"implementers", "Store", "", "实现接口 \"Store\" 的类型,共 1 个:\n\nsrv/disk.go:5  ← Disk\n"},
      {"implementers", "IShape", "",
       "派生自 \"IShape\" 的类型(注:无 implements 数据,以下来自 extends——部分语言继承/实现不分),共 1 个:\n\nshapes.cs:2  ← "
       "Circle\n"},
      {"subtypes", "Base", "", "继承/嵌入 \"Base\" 的类型,共 1 个:\n\nsrv/disk.go:5  ← Disk\n"},
      {"imports", "", "main.go", "main.go 的 import,共 1 个:\n\nfmt\n"},
      {"outline", "", "srv/server.go",
       "文件结构 srv/server.go,共 2 条:\n\nsrv/server.go:3  [type] Server\n    type Server struct\nsrv/server.go:11  [method] "
       "Server.Start\n    func (s *Server) Start() error\n"},
      {"symbols", "sto", "", "符号匹配 \"sto\",共 1 条:\n\nsrv/store.go:2  [type] Store\n"},
  };
  for (const auto& c : cases) {
    ToolAnswer a = ask(c.op, c.name, c.path);
    EXPECT_TRUE(a.ok) << c.op;
    EXPECT_EQ(a.text, c.want) << c.op << " " << c.name;
  }
  // Supertypes list targets only; the two edges share a position, so either order.
  ToolAnswer sup = ask("supertypes", "Disk");
  EXPECT_THAT(sup.text, StartsWith("\"Disk\" 派生自(继承/实现),共 2 个:\n\n"));
  EXPECT_THAT(sup.text, HasSubstr("→ Base [extends]\n"));
  EXPECT_THAT(sup.text, HasSubstr("→ Store [implements]\n"));
  // All eleven questions were answered from the graph built by the first one.
  EXPECT_EQ(builds_, 1);
}

// A depth of 0 is answered as depth 3, while 2 is kept, as the text of each answer shows. The note
// follows both a hit and an empty result, because the static edges behind either can be
// incomplete.
TEST_F(ToolAnswerTest, ImpactAndItsNote) {
  const std::string note =
      "\n注:多跳反向闭包,基于已解析的边(Go 类型精确)。对直接+传递的静态调用、Go "
      "接口实现已较全。盲点(这几类才需用 refs/Grep 补查):接口/动态分发的具体实现、反射、函数值调用、非 Go "
      "语言的继承传播。也可能略偏大(同名合并)。";
  // size() counts bytes, not characters, and a Chinese character takes three in UTF-8. Any edit to
  // the note, even to its punctuation, can change this number.
  EXPECT_EQ(note.size(), 300u);
  EXPECT_EQ(ask("impact", "Server.Start", "", 0).text,
            "改动 \"Server.Start\" 的影响面(深度 3),已知波及 1 处:\n\n  [1跳·call] main  main.go:7\n" + note);
  EXPECT_EQ(ask("impact", "Nope", "", 2).text, "改动 \"Nope\" 的影响面(深度 2):在已覆盖的边内未发现下游依赖。" + note);
}

// An empty answer must not read as proof of absence, so each kind of question explains its own
// gaps: def and imports share one hint, callers and callees another, and refs and implementers
// have their own. Changing a shared text therefore affects several ops.
TEST_F(ToolAnswerTest, EmptyAnswersCarryTheirHints) {
  const std::string hint =
      "\n\n提示:无结果可能是符号确实不存在、或该文件类型不在图谱覆盖内(仅 Go 及主流编程语言;shell/css/json/md 等走 "
      "Grep)。可改用 Grep 复核。";
  const std::string callNote =
      "\n\n注:未发现 ≠ 一定没有。调用边对接口/动态分发、反射、函数值调用抓不到;非 Go 部分语言调用边也不全。可用 refs / "
      "Grep 复核。";
  EXPECT_EQ(ask("def", "Nope").text, "\"Nope\" 的定义:无结果" + hint);
  EXPECT_EQ(ask("imports", "", "x.go").text, "x.go 无 import(或未索引)" + hint);
  EXPECT_EQ(ask("callers", "Nope").text, "未发现调用 \"Nope\" 的地方" + callNote);
  EXPECT_EQ(ask("callees", "Nope").text, "未发现 \"Nope\" 调用的函数" + callNote);
  // A quote inside the name comes back escaped, so the quoted name in the answer stays
  // unambiguous.
  EXPECT_EQ(ask("refs", "a\"b").text,
            "未发现 \"a\\\"b\" 的引用\n\n注:refs 覆盖——Go 是全部标识符出现点;其它语言只覆盖 tags "
            "捕获的引用(主要是调用处),不穷尽。未发现可用 Grep 复核。");
  EXPECT_EQ(ask("implementers", "Nope").text,
            "实现接口 \"Nope\" 的类型:无结果\n\n提示:继承/实现边覆盖这些语言:c_sharp cpp dart go java javascript kotlin php "
            "python ruby rust scala swift tsx typescript。不在内的语言无此数据,空结果≠无关系,可用 Grep "
            "复核。另注:C#/Kotlin/Swift/Scala 语法不分继承与实现,统一记为 extends —— 查这些语言某接口的实现者请改用 "
            "subtypes(而非 implementers)。");
}

// Neither name nor path is passed, so each op reports the argument it lacks, and the answer is
// marked as not ok. The empty op gets the same list of choices as an unknown one.
TEST_F(ToolAnswerTest, MissingArgumentsAndUnknownOps) {
  struct Case {
    const char* op;
    const char* want;
  } cases[] = {
      {"def", "def 需要 name 参数"},
      {"refs", "refs 需要 name 参数"},
      {"callers", "callers 需要 name 参数"},
      {"callees", "callees 需要 name 参数"},
      {"impact", "impact 需要 name 参数(要改动的符号)"},
      {"subtypes", "subtypes 需要 name 参数(类型名)"},
      {"supertypes", "supertypes 需要 name 参数(类型名)"},
      {"implementers", "implementers 需要 name 参数(接口名)"},
      {"outline", "outline 需要 path 参数(相对 workspace 的文件路径)"},
      {"imports", "imports 需要 path 参数(相对 workspace 的文件路径)"},
      {"", "未知 op,可选: symbols | def | refs | callers | callees | implementers | subtypes | supertypes | impact | imports | outline | reindex"},
      {"grep", "未知 op,可选: symbols | def | refs | callers | callees | implementers | subtypes | supertypes | impact | imports | outline | reindex"},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.op), (ToolAnswer{c.want, false})) << c.op;
  EXPECT_EQ(builds_, 1);  // an unknown op still builds the graph first
}

TEST_F(ToolAnswerTest, SymbolsCutsAtMaxAndCountsTheRest) {
  auto g = std::make_shared<Graph>();
  for (int i = 1; i <= 3; ++i) g->addSymbol({"f" + std::to_string(i), "func", "a.c", i, i, "", "", "c", true});
  // The rows to show and the total are separate arguments: one row out of 3 leaves "2 more" in the
  // closing line. The refs call below does the same with 1 of 4, leaving 3.
  std::string text = formatSymbols("符号匹配 \"\"", {g->Symbols()[0]}, 3);
  EXPECT_EQ(text, "符号匹配 \"\",共 3 条:\n\na.c:1  [func] f1\n\n…还有 2 条未显示,缩小 name / 指定 kind / 调大 max。\n");
  EXPECT_EQ(formatRefs("x", {{"x", "a.c", 1}}, 4), "\"x\" 的引用,共 4 处:\n\na.c:1\n\n…还有 3 处未显示,调大 max。\n");
}

// Reindex reports the number of symbols, three in the sample, and failures of a reindex and of a
// query's own build carry different prefixes.
TEST_F(ToolAnswerTest, BuildFailuresAndReindex) {
  EXPECT_EQ(ask("reindex"), (ToolAnswer{"已重建索引,共 3 个符号。", true}));
  fail_ = true;
  EXPECT_EQ(ask("reindex"), (ToolAnswer{"重建索引失败: boom", false}));
  // A failed reindex keeps the old graph, which would still answer the query. Marking it stale
  // makes the query build again and meet the failure; the 600 ms delay keeps the background
  // rebuild from getting in first.
  index_->Invalidate();
  EXPECT_EQ(ask("def", "X"), (ToolAnswer{"构建索引失败: boom", false}));
}

// A missing index and a refused root are told apart in the answer. GetGraph on a refused root
// succeeds with an empty graph, so the tool has to report the refusal itself; otherwise "symbols"
// would look like a search without matches.
TEST(ToolAnswerState, NoIndexAndARefusedRoot) {
  EXPECT_EQ(AnswerCodeGraph(nullptr, {"def", "X"}), (ToolAnswer{"代码图谱未启用(workspace 未初始化)", false}));
  // No build function is given, so this index must never try to build.
  auto refused = Index::NewIndex("/", {});
  const ToolAnswer want{
      "代码图谱已禁用:工作目录是文件系统根目录。请在具体的项目目录(含 .git/go.mod/package.json 等)中启动,而非主目录或系统根目录。",
      false};
  EXPECT_EQ(AnswerCodeGraph(refused.get(), {"reindex"}), want);
  EXPECT_EQ(AnswerCodeGraph(refused.get(), {"symbols"}), want);
}

}  // namespace
}  // namespace mivra::codegraph
