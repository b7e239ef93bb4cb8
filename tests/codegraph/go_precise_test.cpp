// The precise mode of Go: type-resolved calls and the type hierarchy, from
// the helper built with the Go toolchain of this machine.

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/process.h"
#include "codegraph/child_build.h"
#include "codegraph/go_precise.h"
#include "tests/support/run_mivra.h"
#include "tests/support/scoped_env.h"

namespace mivra::codegraph {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::IsSupersetOf;
using ::testing::Not;

// One HOME for the whole run, so the helper is built once; removed at exit
// with the Go build cache it holds.
const fs::path& helperHome() {
  struct Home {
    Home() : path(fs::temp_directory_path() / ("cg-gohome-" + std::to_string(::getpid()))) {
      fs::create_directories(path);
    }
    ~Home() {
      // The overload with an error code does not throw on a file system error, which in a
      // destructor would end the program.
      std::error_code ec;
      fs::remove_all(path, ec);
    }
    fs::path path;
  };
  // Created on the first call and destroyed at normal program exit, so the directory outlives each
  // single test.
  static const Home home;
  return home.path;
}

fs::path module(const std::map<std::string, std::string>& files) {
  static int n = 0;
  // The process id keeps parallel test programs apart, the counter keeps apart the modules of one
  // program.
  fs::path p = fs::temp_directory_path() / ("cg-gomod-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
  for (const auto& [name, text] : files) {
    fs::create_directories((p / name).parent_path());
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the Go tools read it.
    std::ofstream(p / name) << text;
  }
  return p;
}

std::vector<std::string> lines(const std::vector<Edge>& edges) {
  std::vector<std::string> out;
  for (const auto& e : edges) {
    // A resolved call reads "call main->Do(Do) main.go:10"; the parentheses are left out when
    // ToQual is empty.
    out.push_back(e.Kind + " " + e.From + "->" + e.To + (e.ToQual.empty() ? "" : "(" + e.ToQual + ")") + " " + e.File +
                  ":" + std::to_string(e.Line));
  }
  return out;
}

class GoPreciseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp() also keeps the test body from running, so machines without Go report a
    // skip and not a failure.
    if (!base::LookPath("go").ok()) GTEST_SKIP() << "no Go toolchain";
  }
  // As a member it is constructed before SetUp() and the test body, so HOME already points at the
  // shared directory when the helper is first needed.
  testing::ScopedEnv home_{"HOME", helperHome().string()};
};

TEST_F(GoPreciseTest, ResolvesMethodsThroughEmbeddingAndInterfaces) {
  // Mem embeds *Base and so gets Name() by promotion, Get() makes it a Store, and each type
  // satisfies Empty. List covers generic receivers, and main calls Do both directly and through
  // the variable f.
  const fs::path root = module({
      {"go.mod", "module example.com/m\n\ngo 1.18\n"},
      {"store/store.go",
       "package store\n\ntype Store interface{ Get() string }\ntype Empty interface{}\n\ntype Base struct{}\n\nfunc (b *Base) "
       "Name() string { return \"\" }\n\ntype Mem struct {\n\t*Base\n}\n\nfunc (m *Mem) Get() string { return m.Name() }\n\n"
       "type List[T any] struct{ items []T }\n\nfunc (l *List[T]) Push(v T) { l.items = append(l.items, v); l.Len() }\n\n"
       "func (l *List[T]) Len() int { return len(l.items) }\n\nfunc Do() {}\n"},
      {"main.go",
       "package main\n\nimport \"example.com/m/store\"\n\nfunc use(s store.Store) { s.Get() }\n\nfunc main() {\n\tm := "
       "&store.Mem{}\n\tuse(m)\n\tstore.Do()\n\tf := store.Do\n\tf()\n\tm.Name()\n}\n"},
  });
  auto edges = goPreciseCallEdges(root.string());
  ASSERT_TRUE(edges.has_value());
  const auto got = lines(*edges);
  EXPECT_THAT(got, IsSupersetOf({
                       "extends Mem->Base store/store.go:10",
                       "implements Mem->Store store/store.go:10",
                       "call Mem.Get->Name(Base.Name) store/store.go:14",
                       "call List.Push->Len(List.Len) store/store.go:18",
                       "call use->Get(Store.Get) main.go:5",
                       "call main->use(use) main.go:9",
                       "call main->Do(Do) main.go:10",
                       "call main->Name(Base.Name) main.go:13",
                   }));
  // No edge for a call through a function value, a builtin, or to an empty interface.
  EXPECT_THAT(got, Not(Contains("call main->f main.go:12")));
  // A substring match, so an append edge from whatever caller would fail the test.
  EXPECT_THAT(got, Not(Contains(::testing::HasSubstr("append"))));
  EXPECT_THAT(got, Not(Contains(::testing::HasSubstr("->Empty"))));
  // The hierarchy comes before the calls.
  EXPECT_EQ(edges->front().Kind, "extends");
  fs::remove_all(root);
}

TEST_F(GoPreciseTest, AModuleThatDoesNotTypeCheckFallsBackToTheQuickGraph) {
  // The call to undefined() names nothing that is declared: it parses but cannot be resolved by
  // type.
  const fs::path root = module({
      {"go.mod", "module example.com/bad\n\ngo 1.18\n"},
      {"main.go", "package main\n\nfunc main() { undefined() }\n"},
  });
  EXPECT_FALSE(goPreciseCallEdges(root.string()).has_value());
  // The child still builds, with the Go call edges found by name.
  auto built = inProcessBuild(root.string(), "precise");
  ASSERT_TRUE(built.ok());
  // Asserted, not merely expected, because the next line reads the first item.
  ASSERT_EQ(built->graph->Callers("undefined", 0).total, 1);
  EXPECT_EQ(built->graph->Callers("undefined", 0).items[0].From, "main");
  fs::remove_all(root);
}

TEST_F(GoPreciseTest, TheChildModeCarriesThePreciseEdges) {
  const fs::path root = module({
      {"go.mod", "module example.com/c\n\ngo 1.18\n"},
      {"main.go", "package main\n\ntype T struct{}\n\nfunc (T) Start() {}\n\nfunc main() {\n\tvar t T\n\tt.Start()\n}\n"},
  });
  // Runs the real program as the child, so the qualified names must survive the trip through the
  // envelope as well.
  auto built = buildInChild(testing::MivraBinary(), root.string(), "precise");
  ASSERT_TRUE(built.ok()) << built.error().Message();
  auto callers = built->graph->Callers("T.Start", 0);
  ASSERT_EQ(callers.total, 1);
  EXPECT_EQ(callers.items[0].ToQual, "T.Start");
  auto quick = buildInChild(testing::MivraBinary(), root.string(), "quick");
  ASSERT_TRUE(quick.ok());
  // The quick graph has no entry for T.Start, so the query falls back to Start and finds the same
  // call with an unqualified target. at() throws if nothing was found, where [] would be
  // undefined.
  EXPECT_EQ(quick->graph->Callers("T.Start", 0).items.at(0).ToQual, "Start");  // found by the short name only
  fs::remove_all(root);
}

}  // namespace
}  // namespace mivra::codegraph
