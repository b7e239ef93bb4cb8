// Queries of the graph model over a small hand-made graph.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "codegraph/graph.h"
#include "codegraph/parser.h"

namespace mivra::codegraph {
namespace {

// Uses the one line as both start and end, leaves the signature empty and marks the symbol as an
// exported Go one.
Symbol sym(std::string name, std::string kind, std::string file, int64_t line, std::string container = "") {
  return {std::move(name), std::move(kind), std::move(file), line, line, std::move(container), "", "go", true};
}
// toQual comes last here so that it can be left out, though it is the third field of Edge. Left
// empty, it stands for a call known by its short name only.
Edge call(std::string from, std::string to, std::string file, int64_t line, std::string toQual = "") {
  return {std::move(from), std::move(to), std::move(toQual), "call", std::move(file), line};
}
Edge rel(std::string kind, std::string from, std::string to, std::string file, int64_t line) {
  return {std::move(from), std::move(to), "", std::move(kind), std::move(file), line};
}

std::vector<std::string> froms(const std::vector<Edge>& es) {
  std::vector<std::string> out;
  for (const auto& e : es) out.push_back(e.From + "@" + e.File + ":" + std::to_string(e.Line));
  return out;
}

class GraphTest : public ::testing::Test {
 protected:
  GraphTest() {
    g.addSymbol(sym("Start", "method", "b.go", 10, "Server"));
    g.addSymbol(sym("Start", "func", "a.go", 3));
    g.addSymbol(sym("Server", "type", "b.go", 2));
    g.addSymbol(sym("Store", "type", "c.go", 1));
    g.addSymbol(sym("Σtart", "func", "d.go", 1, "ΣERVER"));
    g.addEdge(call("main", "Start", "m.go", 5, "Server.Start"));  // resolved
    g.addEdge(call("Client.Run", "Start", "c.go", 9));             // by name only
    g.addEdge(call("Server.Start", "listen", "b.go", 11));
    g.addEdge(call("loop", "loop", "b.go", 30));  // recursion
    g.addEdge(rel("implements", "Disk", "Store", "disk.go", 4));
    g.addEdge(rel("extends", "Base", "Store", "base.go", 2));
    // Disk reaches Store directly through "implements" and also through Base, which lets the
    // hierarchy tests tell direct relations from inherited ones.
    g.addEdge(rel("extends", "Disk", "Base", "disk.go", 4));
    g.addEdge(rel("import", "m.go", "fmt", "m.go", 2));
    g.addEdge(rel("import", "m.go", "errors", "m.go", 3));
    g.addRef({"Close", "z.go", 2});
    g.addRef({"Close", "a.go", 7});
    g.addRef({"Close", "a.go", 1});
  }
  Graph g;
};

TEST_F(GraphTest, DefComparesTheQualifierIgnoringCaseButTheNameExactly) {
  struct Case {
    const char* name;
    // Sorted by file, so a.go comes first although it was added second. The name is cut at its
    // last dot: "pkg.Server.Start" has the qualifier "pkg.Server", which is compared whole and
    // does not equal "Server".
    std::vector<std::string> want;  // file:line
  } cases[] = {
      {"Start", {"a.go:3", "b.go:10"}},
      {"Server.Start", {"b.go:10"}},
      {"server.Start", {"b.go:10"}},
      {"server.start", {}},
      {"pkg.Server.Start", {}},
      {"σerver.Σtart", {"d.go:1"}},  // beyond ASCII, final and capital sigma fold alike
      {"Nothing", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& s : g.Def(c.name)) got.push_back(s.File + ":" + std::to_string(s.Line));
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST_F(GraphTest, CallersFindResolvedCallsUnderBothNamesAndFallBackToTheShortName) {
  // The call from Client.Run is known only as Start, so it is not listed while a resolved match
  // exists.
  EXPECT_THAT(froms(g.Callers("Server.Start", 0).items), ::testing::ElementsAre("main@m.go:5"));
  // A limit of 0 returns everything.
  EXPECT_THAT(froms(g.Callers("Start", 0).items), ::testing::ElementsAre("Client.Run@c.go:9", "main@m.go:5"));
  // Nothing under X.Start: every call of Start, whatever the receiver.
  EXPECT_EQ(g.Callers("X.Start", 0).total, 2);
  auto cut = g.Callers("Start", 1);
  // The total counts the matches before the limit is applied, so a caller can tell that the page
  // was cut.
  EXPECT_EQ(cut.total, 2);
  EXPECT_EQ(cut.items.size(), 1u);
  // A method's outgoing calls are found under its qualified and short names.
  EXPECT_EQ(g.Callees("Server.Start", 0).total, 1);
  EXPECT_EQ(g.Callees("Start", 0).items.at(0).To, "listen");
  // The raw list keeps the edge as added, the index carries the completed ToQual.
  EXPECT_EQ(g.RawEdges()[1].ToQual, "");
  EXPECT_EQ(g.Callers("Start", 0).items[0].ToQual, "Start");
}

TEST_F(GraphTest, HierarchyQueriesDropTheQualifierAndSortByPosition) {
  EXPECT_THAT(froms(g.Implementers("pkg.Store")), ::testing::ElementsAre("Disk@disk.go:4"));
  // Subtypes follow only "extends" edges and only one step: Disk extends Base, but is not listed
  // under Store.
  EXPECT_THAT(froms(g.Subtypes("Store")), ::testing::ElementsAre("Base@base.go:2"));
  auto sup = g.Supertypes("Disk");
  ASSERT_EQ(sup.size(), 2u);
  // Both edges sit at the same position, where the order is unspecified.
  std::set<std::string> kinds{sup[0].Kind, sup[1].Kind};
  EXPECT_EQ(kinds, (std::set<std::string>{"extends", "implements"}));
}

TEST_F(GraphTest, ImportsSortByTargetAndRefsDropTheQualifier) {
  auto imps = g.Imports("m.go");
  ASSERT_EQ(imps.size(), 2u);
  // "errors" was added after "fmt" and stands on a later line, so only the order by target puts it
  // first.
  EXPECT_EQ(imps[0].To, "errors");
  // The path is compared as stored, without removing a leading "./".
  EXPECT_TRUE(g.Imports("./m.go").empty());
  auto refs = g.Refs("T.Close", 2);
  EXPECT_EQ(refs.total, 3);
  ASSERT_EQ(refs.items.size(), 2u);
  // The three references sort as a.go:1, a.go:7, z.go:2, and the limit of 2 drops the last.
  EXPECT_EQ(refs.items[0].Line, 1);
  EXPECT_EQ(refs.items[1].Line, 7);
}

TEST_F(GraphTest, FindSymbolsFiltersByKindAndCaseInsensitiveSubstring) {
  // An empty text and an empty kind each match everything.
  auto all = g.FindSymbols("", "", 0);
  EXPECT_EQ(all.total, 5);
  EXPECT_EQ(all.items.front().File, "a.go");
  auto types = g.FindSymbols("", "type", 0);
  EXPECT_EQ(types.total, 2);
  auto st = g.FindSymbols("ST", "", 1);
  EXPECT_EQ(st.total, 3);  // Start, Start, Store: the container is not searched
  EXPECT_EQ(st.items.size(), 1u);
  EXPECT_EQ(g.Outline("b.go").front().Name, "Server");
}

TEST_F(GraphTest, ImpactWalksReverseDependenciesBreadthFirst) {
  // A separate graph with a chain of callers, A to D, that is one step longer than the default
  // depth, so the cut can be seen.
  Graph h;
  h.addEdge(call("A", "Target", "a.go", 1));
  h.addEdge(call("B", "A", "b.go", 2));
  h.addEdge(call("C", "B", "c.go", 3));
  h.addEdge(call("D", "C", "d.go", 4));
  h.addEdge(call("Target", "Target", "t.go", 9));  // recursion never lists the start
  h.addEdge(rel("implements", "Impl", "Target", "i.go", 5));
  h.addEdge(call("T.M", "Helper", "t.go", 1));
  h.addEdge(call("Caller", "M", "x.go", 1));

  auto names = [](const Page<ImpactNode>& p) {
    // Each node reads as hop, name and edge kind: "2B/call" is B, reached by a call at the second
    // hop.
    std::vector<std::string> out;
    for (const auto& n : p.items) out.push_back(std::to_string(n.Hop) + n.Name + "/" + n.Via);
    return out;
  };
  // A depth of 0 or below means three hops, so D at the fourth is missing.
  EXPECT_THAT(names(h.Impact("Target", 0, 0)), ::testing::ElementsAre("1A/call", "1Impl/implements", "2B/call", "3C/call"));
  EXPECT_THAT(names(h.Impact("Target", -2, 0)), ::testing::ElementsAre("1A/call", "1Impl/implements", "2B/call", "3C/call"));
  EXPECT_THAT(names(h.Impact("Target", 1, 0)), ::testing::ElementsAre("1A/call", "1Impl/implements"));
  auto cut = h.Impact("Target", 5, 2);
  // A depth of 5 also reaches D: A, Impl, B, C and D make five, of which the limit keeps two.
  EXPECT_EQ(cut.total, 5);
  EXPECT_EQ(cut.items.size(), 2u);
  // A node named T.M also reaches the dependents of M.
  EXPECT_THAT(names(h.Impact("Helper", 3, 0)), ::testing::ElementsAre("1T.M/call", "2Caller/call"));
}

TEST(EmptyGraph, AnswersEveryQueryEmpty) {
  Graph g;
  EXPECT_TRUE(g.Def("X").empty());
  EXPECT_EQ(g.FindSymbols("", "", 0).total, 0);
  EXPECT_EQ(g.Refs("X", 0).total, 0);
  // A qualified name also takes the fallback to the short name, which must cope with finding
  // nothing.
  EXPECT_EQ(g.Callers("X.Y", 0).total, 0);
  EXPECT_EQ(g.Callees("X", 0).total, 0);
  EXPECT_EQ(g.Impact("X", 0, 0).total, 0);
  EXPECT_TRUE(g.Supertypes("X").empty());
}

TEST(SplitQualified, CutsAtTheLastDot) {
  EXPECT_EQ(splitQualified("a.b.C"), std::make_pair(std::string_view("a.b"), std::string_view("C")));
  EXPECT_EQ(splitQualified(".C"), std::make_pair(std::string_view(""), std::string_view("C")));
  // A dot at the end leaves the name empty; without a dot the qualifier is empty instead.
  EXPECT_EQ(splitQualified("C."), std::make_pair(std::string_view("C"), std::string_view("")));
  EXPECT_EQ(splitQualified("C"), std::make_pair(std::string_view(""), std::string_view("C")));
}

TEST(Registry, PicksTheParserByTheLastExtensionOfTheFileName) {
  const Registry& r = DefaultRegistry();
  struct Case {
    // Extensions match in either case, and only the last path component counts: the dots in
    // "a.b/c" and "src/.hidden/x" belong to directories.
    const char* path;
    const char* lang;  // "" for none
  } cases[] = {{"Main.GO", "go"},          {"src/x.ts", "tree-sitter"}, {"a.b/c", ""},
               {"src/.hidden/x", ""},      {"Makefile", ""},            {"inc/x.H", "tree-sitter"},
               {"README.md", ""},          {"a.liquid", ""}};
  for (const auto& c : cases) {
    // Null when no parser handles the extension, which the next line turns into the table's empty
    // string.
    const Parser* p = r.parserFor(c.path);
    EXPECT_EQ(p ? p->Lang() : "", c.lang) << c.path;
  }
}

}  // namespace
}  // namespace mivra::codegraph
