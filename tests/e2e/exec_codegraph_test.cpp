// The CodeGraph tool through `mivra exec` against the fake model endpoint, on
// small repositories of several languages.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include "base/files.h"
#include "base/paths.h"
#include "base/process.h"
#include "tests/support/http_server.h"
#include "tests/support/model_requests.h"
#include "tests/support/model_script.h"
#include "tests/support/run_mivra.h"
#include "tests/support/temp_home.h"

namespace mivra::testing {
namespace {

using ::testing::HasSubstr;
using nlohmann::json;
namespace fs = std::filesystem;


// Each test copies a small repository into a fresh home, scripts the model's tool calls and
// compares the tool results word for word. The results are read from the requests that the program
// sends back to the model.
class ExecCodeGraphTest : public TempHomeTest {
 protected:
  ExecCodeGraphTest() {
    EXPECT_TRUE(WriteFlashConfig(home_.Path(), server_.Url("")));
    // Resolves links in the home path first, so the workspace path is already in its real form.
    // The directory itself is not made here; copying a fixture creates it.
    workspace_ = fs::canonical(home_.Path()) / "ws";
    // A search path without a Go toolchain keeps Go projects in the quick
    // mode, so the answers do not depend on when a precise build ends.
    fs::create_directories(home_.Path() / "bin");
  }

  // Must come before a test adds files of its own, because this copy is what creates the workspace
  // directory.
  void useFixture(const std::string& name) {
    fs::copy(fs::path(MIVRA_TESTS_DIR) / "e2e/testdata/codegraph" / name, workspace_, fs::copy_options::recursive);
  }

  // Runs one exec turn whose model calls CodeGraph with each argument object
  // in turn (one call per answer), and returns the tool results in order.
  std::vector<std::string> ask(const std::vector<std::string>& calls, std::string* out = nullptr) {
    // One answer per call makes the program return each result before it gets the next call, so
    // the queries run strictly in order.
    for (size_t i = 0; i < calls.size(); ++i) {
      server_.Enqueue(kCompletions, CallsAnswer({{"c" + std::to_string(i), "CodeGraph", calls[i]}}));
    }
    // A plain text answer ends the turn. For n calls the queue therefore holds n + 1 answers.
    server_.Enqueue(kCompletions, TextAnswer({"done"}));
    RunOptions opts;
    opts.args = {"exec", "look", "around"};
    opts.cwd = workspace_.string();
    // The search path is one empty directory, which hides a Go toolchain installed on the machine.
    opts.env = {{"PATH", (home_.Path() / "bin").string()}};
    const RunResult r = RunMivra(opts);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (out) *out = r.out;
    const auto reqs = server_.Requests();
    // The last request carries the whole conversation, so it alone holds all the results. If
    // nothing was asked, the empty list makes the size check in expectAnswers fail instead of
    // reading back() of an empty vector.
    if (reqs.empty()) return {};
    return MessagesOf(reqs.back(), "tool");
  }

  TestHttpServer server_;
  fs::path workspace_;
};

struct Exchange {
  std::string call;  // the CodeGraph arguments
  std::string want;  // the tool result, exactly
};

// Follows every impact answer in the scripts below. The comparison is exact, so a change of
// wording in the program has to be repeated here.
const std::string kImpactNote =
    "\n注:多跳反向闭包,基于已解析的边(Go 类型精确)。对直接+传递的静态调用、Go "
    "接口实现已较全。盲点(这几类才需用 refs/Grep 补查):接口/动态分发的具体实现、反射、函数值调用、非 Go "
    "语言的继承传播。也可能略偏大(同名合并)。";
// Expected only where a callers query finds nothing, after the line that says so.
const std::string kCallNote =
    "\n\n注:未发现 ≠ 一定没有。调用边对接口/动态分发、反射、函数值调用抓不到;非 Go 部分语言调用边也不全。可用 refs / "
    "Grep 复核。";
const std::string kUnknownOp =
    "未知 op,可选: symbols | def | refs | callers | callees | implementers | subtypes | supertypes | impact | imports | "
    "outline | reindex";

void expectAnswers(const std::vector<Exchange>& script, const std::vector<std::string>& got) {
  // Stops this helper before a short result list could be read past its end; the caller goes on.
  ASSERT_EQ(got.size(), script.size());
  for (size_t i = 0; i < script.size(); ++i) EXPECT_EQ(got[i], script[i].want) << script[i].call;
}

// Keeps the order of the script, which is what lets expectAnswers pair result i with entry i.
std::vector<std::string> callsOf(const std::vector<Exchange>& script) {
  std::vector<std::string> out;
  for (const auto& e : script) out.push_back(e.call);
  return out;
}

TEST_F(ExecCodeGraphTest, GoProjectInTheQuickMode) {
  useFixture("go");
  // Odd arguments are part of the script. An upper-case op and a padded, differently cased name
  // still find Memory.Get, with the heading echoing the trimmed name. A max given as the string
  // "2" shows 2 of 6 calls and reports 4 hidden. The symbols query keeps only NewMemory, since the
  // kind filter drops the type, field and method that also contain "mem". The last three entries
  // cover an unknown op and missing arguments.
  const std::vector<Exchange> script = {
      {R"({"op":"def","name":"Memory.Get"})",
       "\"Memory.Get\" 的定义,共 1 条:\n\nshop/store.go:19  [method] Memory.Get\n    func (m *Memory) Get(id string) string\n"},
      {R"({"op":"DEF","name":" memory.Get "})",
       "\"memory.Get\" 的定义,共 1 条:\n\nshop/store.go:19  [method] Memory.Get\n    func (m *Memory) Get(id string) string\n"},
      {R"({"op":"refs","name":"Name"})", "\"Name\" 的引用,共 4 处:\n\nmain.go:15\nmain.go:18\nmain.go:24\nshop/store.go:12\n"},
      {R"({"op":"callers","name":"Get"})", "调用 \"Get\" 的地方,共 2 处:\n\nmain.go:10  ← lookup\nmain.go:25  ← main\n"},
      {R"({"op":"callees","name":"main","max":"2"})",
       "\"main\" 调用的函数,共 6 处:\n\nmain.go:22  → NewMemory\nmain.go:23  → lookup\n\n…还有 4 处未显示,调大 max。\n"},
      {R"({"op":"impact","name":"Get"})",
       "改动 \"Get\" 的影响面(深度 3),已知波及 2 处:\n\n  [1跳·call] lookup  main.go:10\n  [1跳·call] main  main.go:25\n" +
           kImpactNote},
      {R"({"op":"imports","path":"main.go"})", "main.go 的 import,共 2 个:\n\nexample.com/shop/shop\nfmt\n"},
      {R"({"op":"outline","path":"shop/store.go"})",
       "文件结构 shop/store.go,共 8 条:\n\n"
       "shop/store.go:4  [type] Store\n    type Store interface\n"
       "shop/store.go:8  [type] Base\n    type Base struct\n"
       "shop/store.go:9  [field] Base.name\n    name string\n"
       "shop/store.go:12  [method] Base.Name\n    func (b *Base) Name() string\n"
       "shop/store.go:14  [type] Memory\n    type Memory struct\n"
       "shop/store.go:16  [field] Memory.items\n    items map[string]string\n"
       "shop/store.go:19  [method] Memory.Get\n    func (m *Memory) Get(id string) string\n"
       "shop/store.go:21  [func] NewMemory\n    func NewMemory() *Memory\n"},
      {R"({"op":"symbols","name":"mem","kind":"func"})",
       "符号匹配 \"mem\",共 1 条:\n\nshop/store.go:21  [func] NewMemory\n    func NewMemory() *Memory\n"},
      {R"({"op":"reindex"})", "已重建索引,共 13 个符号。"},
      {R"({"op":"walk"})", kUnknownOp},
      {R"({"op":"callers"})", "callers 需要 name 参数"},
      {R"({"op":"imports"})", "imports 需要 path 参数(相对 workspace 的文件路径)"},
  };
  expectAnswers(script, ask(callsOf(script)));
}

TEST_F(ExecCodeGraphTest, PythonHierarchyImportsAndImpact) {
  useFixture("python");
  // A depth of 0 is answered as depth 3. From check the closure reaches validate in one hop and
  // save in two, since save calls validate. The callers query for User.save finds nothing and so
  // gets the caveat.
  const std::vector<Exchange> script = {
      {R"({"op":"supertypes","name":"User"})", "\"User\" 派生自(继承/实现),共 1 个:\n\n→ Model [extends]\n"},
      {R"({"op":"subtypes","name":"Model"})", "继承/嵌入 \"Model\" 的类型,共 1 个:\n\napp/models.py:5  ← User\n"},
      {R"({"op":"imports","path":"app/models.py"})", "app/models.py 的 import,共 2 个:\n\nbase.Model\nos.path\n"},
      {R"({"op":"impact","name":"check","depth":0})",
       "改动 \"check\" 的影响面(深度 3),已知波及 2 处:\n\n  [1跳·call] validate  app/models.py:12\n  [2跳·call] save  "
       "app/models.py:7\n" +
           kImpactNote},
      {R"({"op":"callers","name":"User.save"})", "未发现调用 \"User.save\" 的地方" + kCallNote},
  };
  expectAnswers(script, ask(callsOf(script)));
}

TEST_F(ExecCodeGraphTest, TypeScriptClassesAndInterfaces) {
  useFixture("ts");
  // The depth limit shows in the last entry: measure calls sides, and area calls measure, so a
  // depth of 2 would add area. With depth 1 only measure is listed.
  const std::vector<Exchange> script = {
      {R"({"op":"implementers","name":"Shape"})", "实现接口 \"Shape\" 的类型,共 1 个:\n\nsrc/shapes.ts:9  ← Square\n"},
      {R"({"op":"supertypes","name":"Square"})",
       "\"Square\" 派生自(继承/实现),共 2 个:\n\n→ Polygon [extends]\n→ Shape [implements]\n"},
      {R"({"op":"callees","name":"area"})", "\"area\" 调用的函数,共 1 处:\n\nsrc/shapes.ts:10  → measure\n"},
      {R"({"op":"impact","name":"sides","depth":1})",
       "改动 \"sides\" 的影响面(深度 1),已知波及 1 处:\n\n  [1跳·call] measure  src/shapes.ts:14\n" + kImpactNote},
  };
  expectAnswers(script, ask(callsOf(script)));
}

TEST_F(ExecCodeGraphTest, JavaHeritageImportsAndCalls) {
  useFixture("java");
  // The import list counts com.acme next to java.util.List, although Greeter.java itself lies
  // under com/acme.
  const std::vector<Exchange> script = {
      {R"({"op":"implementers","name":"Runnable"})",
       "实现接口 \"Runnable\" 的类型,共 1 个:\n\nsrc/com/acme/Greeter.java:5  ← Greeter\n"},
      {R"({"op":"imports","path":"src/com/acme/Greeter.java"})",
       "src/com/acme/Greeter.java 的 import,共 2 个:\n\ncom.acme\njava.util.List\n"},
      {R"({"op":"callers","name":"greet"})", "调用 \"greet\" 的地方,共 1 处:\n\nsrc/com/acme/Greeter.java:7  ← run\n"},
  };
  expectAnswers(script, ask(callsOf(script)));
}

// C++ has no implements edges: an interface's implementers come from its
// subtypes.
TEST_F(ExecCodeGraphTest, CppBaseClassesAnswerImplementers) {
  useFixture("cpp");
  // The heading of the first answer says that it rests on extends edges. The C++ definition has no
  // signature line below it, unlike the Go ones.
  const std::vector<Exchange> script = {
      {R"({"op":"implementers","name":"Shape"})",
       "派生自 \"Shape\" 的类型(注:无 implements 数据,以下来自 extends——部分语言继承/实现不分),共 1 个:\n\n"
       "src/shape.hpp:5  ← Circle\n"},
      {R"({"op":"def","name":"square"})", "\"square\" 的定义,共 1 条:\n\nsrc/shape.cpp:3  [func] square\n"},
  };
  expectAnswers(script, ask(callsOf(script)));
}

// Unbalanced "{(" nests as deep as the file is long; querying such a tree
// used to keep the build busy until its deadline. Each such file is left out
// and the rest of the workspace is indexed as before.
TEST_F(ExecCodeGraphTest, DeeplyNestedFilesAreLeftOutAndTheIndexStays) {
  useFixture("cpp");
  std::string line;
  for (int i = 0; i < 40; ++i) line += "{(";
  std::string deep;
  // Each line is 80 brackets and a newline, so 2500 lines make 202,500 bytes with 200,000 brackets
  // opened and none closed.
  for (int i = 0; i < 2500; ++i) deep += line + "\n";  // 200 KB
  // The same text goes under four extensions, so that the limit has to hold for each of these
  // languages and not for just one parser.
  for (const char* name : {"deep.c", "deep.py", "deep.rs", "deep.rb"}) {
    ASSERT_TRUE(base::WriteFile((workspace_ / name).string(), deep, 0644).ok());
  }
  // The same answer as in the test without the deep files, which shows that the good file was
  // indexed and that the query returned.
  const std::vector<Exchange> script = {
      {R"({"op":"def","name":"square"})", "\"square\" 的定义,共 1 条:\n\nsrc/shape.cpp:3  [func] square\n"},
  };
  expectAnswers(script, ask(callsOf(script)));
}

// The walk opens regular files only: a pipe would block it, /dev/zero never
// ends, and links lead out of the workspace.
TEST_F(ExecCodeGraphTest, PipesDevicesAndLinksOutOfTheWorkspaceAreNotIndexed) {
  useFixture("python");
  const fs::path outside = home_.Path() / "outside";
  fs::create_directories(outside);
  ASSERT_TRUE(base::WriteFile((outside / "secret.py").string(), "def secret():\n    pass\n", 0644).ok());
  // Opening a pipe for reading blocks until a writer appears, and none ever does here. The pipe
  // and the two file links end in .py, so their extension alone would not keep them out.
  ASSERT_EQ(::mkfifo((workspace_ / "app/pipe.py").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", workspace_ / "app/zero.py");
  fs::create_symlink(outside / "secret.py", workspace_ / "app/leak.py");
  // A linked directory needs its own case: the walk must not descend into it, even though the file
  // inside is a regular one.
  fs::create_directory_symlink(outside, workspace_ / "linked");
  // A query without a name lists every symbol. The six come from the fixture's two files, and
  // secret is not among them.
  const std::vector<Exchange> script = {
      {R"({"op":"symbols"})",
       "符号匹配 \"\",共 6 条:\n\napp/base.py:1  [type] Model\napp/base.py:2  [func] Model.save\napp/base.py:6  [func] "
       "check\napp/models.py:5  [type] User\napp/models.py:6  [func] User.save\napp/models.py:11  [func] validate\n"},
  };
  expectAnswers(script, ask(callsOf(script)));
}

// The project's start-up build is still running when the model writes a
// file; the write is not held up, and the next query sees what it wrote.
TEST_F(ExecCodeGraphTest, AWriteDuringTheStartUpBuildIsSeenByTheNextQuery) {
  useFixture("python");
  fs::create_directories(workspace_ / ".git");
  // 2000 files of 20 functions each give 40,000 definitions, enough work to keep the first build
  // busy while the model's write arrives.
  for (int i = 0; i < 2000; ++i) {
    std::string src;
    for (int j = 0; j < 20; ++j) src += "def f" + std::to_string(j) + "():\n    return g" + std::to_string(j) + "()\n";
    ASSERT_TRUE(base::WriteFile((workspace_ / ("gen" + std::to_string(i) + ".py")).string(), src, 0644).ok());
  }
  const std::vector<std::string> calls = {
      R"({"path":"fresh.py","content":"def brand_new():\n    pass\n"})",
      R"({"op":"def","name":"brand_new"})",
  };
  // The write and the query are separate answers, so the query is sent only after the write has
  // returned its result. The ask helper cannot be used, as it scripts CodeGraph calls only.
  server_.Enqueue(kCompletions, CallsAnswer({{"w", "Write", calls[0]}}));
  server_.Enqueue(kCompletions, CallsAnswer({{"q", "CodeGraph", calls[1]}}));
  server_.Enqueue(kCompletions, TextAnswer({"done"}));
  RunOptions opts;
  opts.args = {"exec", "add", "a", "function"};
  opts.cwd = workspace_.string();
  const RunResult r = RunMivra(opts);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto tools = MessagesOf(server_.Requests().back(), "tool");
  // Both results must be present before they are indexed: the write first, then the query.
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_THAT(tools[0], ::testing::StartsWith("已写入 "));
  EXPECT_EQ(tools[1], "\"brand_new\" 的定义,共 1 条:\n\nfresh.py:1  [func] brand_new\n");
}

// The precise mode runs in the background after the first quick build; the
// model asks until the answer shows it (an implementation the quick mode
// cannot see), then asks what only type information tells apart.
TEST_F(ExecCodeGraphTest, GoPreciseModeResolvesThroughEmbeddingAndInterfaces) {
  // Unlike the tests that go through ask, this one keeps the normal search path, because the
  // precise mode needs the toolchain.
  if (!base::LookPath("go").ok()) GTEST_SKIP() << "no Go toolchain";
  useFixture("go");
  std::mutex mu;
  int polls = 0;
  bool precise = false, asked = false;
  const std::string preciseImpl = "实现接口 \"Store\" 的类型,共 1 个:\n\nshop/store.go:14  ← Memory\n";
  server_.Respond(kCompletions, [&](const RecordedRequest& req) -> std::optional<Answer> {
    // The counters and flags are shared by all calls of this handler, so each call holds the lock
    // from start to end.
    std::lock_guard lock(mu);
    const std::string last = LastMessageOf(req);
    // Runs before the poll limit is checked, so an answer to the hundredth poll still counts.
    if (last == preciseImpl) precise = true;
    // The asked flag lets the three questions go out once; the request that brings their results
    // gets the closing text.
    if (precise && !asked) {
      asked = true;
      return CallsAnswer({{"p1", "CodeGraph", R"({"op":"callers","name":"Base.Name"})"},
                          {"p2", "CodeGraph", R"({"op":"callers","name":"Store.Get"})"},
                          {"p3", "CodeGraph", R"({"op":"subtypes","name":"Base"})"}});
    }
    if (asked || polls >= 100) return TextAnswer({"done"});
    Answer a = CallsAnswer({{"q" + std::to_string(polls), "CodeGraph", R"({"op":"implementers","name":"Store"})"}});
    // The first query goes out at once and each later one waits 300 ms. The 99 delays add up to
    // about 30 seconds, well inside the 100-second timeout.
    if (polls++ > 0) a.header_delay = std::chrono::milliseconds(300);
    return a;
  });
  RunOptions opts;
  opts.args = {"exec", "trace", "the", "calls"};
  opts.cwd = workspace_.string();
  opts.timeout = std::chrono::seconds(100);
  const RunResult r = RunMivra(opts);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(precise) << "the precise graph never arrived";
  const auto tools = MessagesOf(server_.Requests().back(), "tool");
  // The number of polls varies from run to run, so the three answers are counted from the end,
  // where p1 to p3 stand in order.
  ASSERT_GE(tools.size(), 3u);
  // By name only, Base.Name would also find label's Name, and Store.Get the
  // direct call of Memory.Get.
  EXPECT_EQ(tools[tools.size() - 3], "调用 \"Base.Name\" 的地方,共 1 处:\n\nmain.go:24  ← main\n");
  EXPECT_EQ(tools[tools.size() - 2], "调用 \"Store.Get\" 的地方,共 1 处:\n\nmain.go:10  ← lookup\n");
  EXPECT_EQ(tools[tools.size() - 1], "继承/嵌入 \"Base\" 的类型,共 1 个:\n\nshop/store.go:14  ← Memory\n");
}

}  // namespace
}  // namespace mivra::testing
