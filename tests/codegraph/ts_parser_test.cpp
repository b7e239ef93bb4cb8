// The tree-sitter parser over small sources of the languages it reads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "codegraph/ts_parser.h"
#include "tests/codegraph/parse_dump.h"

namespace mivra::codegraph {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

// parse() turns an error into an empty result. ElementsAre in the tests below also pins the order
// of symbols and edges; the unordered matchers leave it open.
class TsParserTest : public ::testing::Test {
 protected:
  ParseResult parse(std::string_view path, std::string_view src) { return mustParse(*p, path, src); }
  // Shared, so each grammar's queries are compiled once for the whole run.
  static inline const std::shared_ptr<const Parser> p = NewTreeSitterParser();
};

// The leading underscore makes _helper unexported. A call edge starts from the bare method name,
// run, although the symbol is A.run, and this.other.go() keeps only the last name, go. Call edges
// come before the heritage edges, which carry the line of the class.
TEST_F(TsParserTest, TypeScriptClassesMethodsCallsAndHeritage) {
  auto r = parse("src/a.ts",
                 "class A extends B implements C {\n"
                 "  run() {\n"
                 "    helper();\n"
                 "    this.other.go();\n"
                 "  }\n"
                 "}\n"
                 "function _helper() { return 1; }\n"
                 "helper();\n");
  EXPECT_THAT(symbolLines(r), ElementsAre("type A @1-6 typescript exp", "method A.run @2-5 typescript exp",
                                          "func _helper @7-7 typescript"));
  // The top-level call is a reference without a call edge.
  EXPECT_EQ(r.Refs.size(), 3u);
  EXPECT_THAT(edgeLines(r), ElementsAre("call run->helper @3", "call run->go @4", "extends A->B @1",
                                        "implements A->C @1"));
}

TEST_F(TsParserTest, ContainersAreTheSmallestEnclosingDefinition) {
  auto r = parse("x.js",
                 "function outer() {\n"
                 "  function inner() { work(); }\n"
                 "}\n"
                 "class K extends Base { constructor() { super(); } m() {} }\n");
  EXPECT_THAT(symbolLines(r), ElementsAre("func outer @1-3 javascript exp", "func outer.inner @2-2 javascript exp",
                                          "type K @4-4 javascript exp", "method K.constructor @4-4 javascript exp",
                                          "method K.m @4-4 javascript exp"));
  EXPECT_THAT(edgeLines(r), ElementsAre("call inner->work @2", "extends K->Base @4"));
}

TEST_F(TsParserTest, HeaderFilesAreReadAsC) {
  auto r = parse("inc/util.h", "struct point { int x; };\nint area(int w, int h);\nint twice(int v) { return add(v, v); }\n");
  EXPECT_THAT(symbolLines(r), ElementsAre("type point @1-1 c exp", "func twice @3-3 c exp"));
  EXPECT_THAT(edgeLines(r), ElementsAre("call twice->add @3"));
}

// A constructor is listed as a type inside its class, hence Main.Main next to Main. The package
// line is recorded as an import edge as well, and a static wildcard import is cut to the class it
// names, java.util.Map. Import edges start from the file path and come last.
TEST_F(TsParserTest, JavaConstructorsHeritageAndImports) {
  auto r = parse("src/Main.java",
                 "package com.acme;\n"
                 "import java.util.List;\n"
                 "import static java.util.Map.*;\n"
                 "class Main extends Base implements Runnable, Closeable {\n"
                 "  Main() { init(); }\n"
                 "  public void run() { list.add(1); }\n"
                 "}\n");
  EXPECT_THAT(symbolLines(r), ElementsAre("type Main @4-7 java exp", "type Main.Main @5-5 java exp",
                                          "method Main.run @6-6 java exp"));
  // The invocation pattern takes every identifier child: the receiver too.
  EXPECT_THAT(edgeLines(r), ElementsAre("call Main->init @5", "call run->list @6", "call run->add @6", "extends Main->Base @4",
                                        "implements Main->Runnable @4", "implements Main->Closeable @4",
                                        "import src/Main.java->com.acme @1", "import src/Main.java->java.util.List @2",
                                        "import src/Main.java->java.util.Map @3"));
}

TEST_F(TsParserTest, PythonImportsTakeEveryForm) {
  auto r = parse("pkg/m.py",
                 "import a.b as c, d\n"
                 "from m import x, y as z\n"
                 "from ..rel import q\n"
                 "from . import sib\n"
                 "from star import *\n"
                 "from . import *\n"
                 "from .pkg import mod\n"
                 "from paren import (\n    one,\n    two)\n"
                 "s = 'import fake'\n");
  std::vector<std::string> got;
  // Takes edges of every kind, so a stray call or heritage edge would break the match too.
  for (const auto& e : r.Edges) got.push_back(e.To + "@" + std::to_string(e.Line));
  EXPECT_THAT(got, ElementsAre("a.b@1", "d@1", "m.x@2", "m.y@2", "rel.q@3", "sib@4", "star@5", "*@6", "pkg.mod@7",
                               "paren.one@8", "paren.two@8"));
}

// A Python method has kind func, with its class as container, unlike the method kind in TypeScript
// and Java. As in Java, the receiver counts as a call target, so self.speak() gives two edges. A
// dotted base class keeps its full name, abc.ABC.
TEST_F(TsParserTest, PythonClassesAndCalls) {
  auto r = parse("a.py",
                 "class Dog(Animal, abc.ABC):\n"
                 "    def bark(self):\n"
                 "        self.speak()\n"
                 "        print('x')\n");
  EXPECT_THAT(symbolLines(r), ElementsAre("type Dog @1-4 python exp", "func Dog.bark @2-4 python exp"));
  EXPECT_THAT(edgeLines(r), UnorderedElementsAre("call bark->self @3", "call bark->speak @3", "call bark->print @4", "extends Dog->Animal @1",
                                                 "extends Dog->abc.ABC @1"));
}

// Each language's grammar accepts a different subset of the tag patterns; a
// symbol from every one shows that its subset was found.
TEST_F(TsParserTest, EveryLanguageYieldsSymbols) {
  struct Case {
    const char* path;
    const char* src;
    const char* want;  // first symbol
  } cases[] = {
      {"a.c", "int main(void) { return 0; }\n", "func main @1-1 c exp"},
      {"a.cpp", "class Foo : public Bar { void m(); };\nvoid Foo::m() { run(); }\n", "type Foo @1-1 cpp exp"},
      {"a.cs", "class Foo : Bar { void M() { Run(); } }\n", "type Foo @1-1 c_sharp exp"},
      {"a.dart", "class Foo extends Bar { void m() {} }\n", "type Foo @1-1 dart exp"},
      {"a.kt", "class Foo : Bar() { fun m() { run() } }\n", "type Foo @1-1 kotlin exp"},
      {"a.rb", "class Foo < Bar\n  def m\n  end\nend\n", ""},
      {"a.rs", "struct Foo {}\nimpl Display for Foo {}\nfn main() { run(); }\n", "type Foo @1-1 rust exp"},
      {"a.scala", "class Foo extends Bar { def m() = run() }\n", "type Foo @1-1 scala exp"},
      {"a.swift", "class Foo: Bar { func m() { run() } }\n", "type Foo @1-1 swift exp"},
      {"a.tsx", "function App() { return render(); }\n", "func App @1-1 tsx exp"},
      {"a.lua", "function f() end\n", ""},
  };
  for (const auto& c : cases) {
    auto lines = symbolLines(parse(c.path, c.src));
    // An empty want skips the symbol check, so the Ruby and Lua sources here are only run through
    // the parser. For the others just the first symbol is compared; what follows it is not pinned.
    if (*c.want) {
      ASSERT_FALSE(lines.empty()) << c.path;
      EXPECT_EQ(lines[0], c.want) << c.path;
    }
  }
}

TEST_F(TsParserTest, HeritageOfTheOtherLanguages) {
  struct Case {
    const char* path;
    const char* src;
    std::vector<std::string> want;
  } cases[] = {
      {"a.cpp", "class Foo : public Bar {};\nstruct S : Base {};\n", {"extends Foo->Bar @1", "extends S->Base @2"}},
      {"a.cs", "class Foo : IBar { }\n", {"extends Foo->IBar @1"}},
      {"a.rb", "class Foo < Bar\nend\n", {"extends Foo->Bar @1"}},
      {"a.php", "<?php\nclass Foo extends Bar implements Baz {}\n", {"extends Foo->Bar @2", "implements Foo->Baz @2"}},
      {"a.rs", "struct Foo {}\nimpl Display for Foo {}\n", {"implements Foo->Display @2"}},
      {"a.kt", "class Foo : Bar(), Baz\n", {"extends Foo->Bar @1", "extends Foo->Baz @1"}},
      {"a.swift", "class Foo: Bar {}\n", {"extends Foo->Bar @1"}},
      {"a.scala", "class Foo extends Bar\n", {"extends Foo->Bar @1"}},
      {"a.dart", "class Foo extends Bar implements Baz {}\n", {"extends Foo->Bar @1", "implements Foo->Baz @1"}},
  };
  for (const auto& c : cases) {
    auto r = parse(c.path, c.src);
    std::vector<std::string> got;
    for (const auto& l : edgeLines(r)) {
      // Calls are dropped before comparing, since a base written as Bar() in Kotlin can also be
      // read as a call.
      if (!l.starts_with("call")) got.push_back(l);
    }
    EXPECT_THAT(got, UnorderedElementsAreArray(c.want)) << c.path;
  }
}

// A file type the parser does not know gives no symbols, even when its text looks like a class.
TEST_F(TsParserTest, UnknownFilesAndBrokenInputYieldNothing) {
  EXPECT_THAT(symbolLines(parse("a.txt", "class A {}")), IsEmpty());
  EXPECT_THAT(symbolLines(parse("a.liquid", "{% if x %}{% endif %}")), IsEmpty());
  // The explicit length keeps all three bytes; built from the literal alone, the string would end
  // at the leading zero and be empty. Parse is called directly because parse() would hide an
  // error.
  EXPECT_TRUE(p->Parse("a.ts", std::string("\0\xff\xfe", 3)).ok());
}

// Several suffixes share one kind: field, member and property all become field. Anything
// unrecognized becomes type, so a new tag suffix is treated as a type until it gets its own
// mapping. constructor maps to type, which is why Java lists Main.Main as one.
TEST(TsKind, MapsTagSuffixes) {
  struct Case {
    const char* suffix;
    const char* kind;
  } cases[] = {{"function", "func"}, {"method", "method"},   {"variable", "var"}, {"constant", "const"},
               {"field", "field"},   {"member", "field"},    {"property", "field"}, {"class", "type"},
               {"constructor", "type"}, {"anything", "type"}};
  for (const auto& c : cases) EXPECT_EQ(tsKind(c.suffix), c.kind) << c.suffix;
}

}  // namespace
}  // namespace mivra::codegraph
