// The per-file Go parser.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "codegraph/go_parser.h"
#include "tests/codegraph/parse_dump.h"

namespace mivra::codegraph {
namespace {

using ::testing::ElementsAre;

const char kSource[] = R"(package srv

import (
	"fmt"
	lg "log"
)

// Server serves.
type Server struct {
	Name, addr string
	*Base
}

type ID string
type Store interface{ Get() }
type Handler func(int) error
type Table map[string]int
type List[T any] struct{ items []T }

const Max = 3

var _ = helper(Max)

func (l *List[T]) Push(v T) {
	l.items = append(l.items, v)
}

func (s *Server) Start(ctx int) error {
	fmt.Println(s.Name)
	f := func() { lg.Print("x") }
	var run Handler
	run(1)
	f()
	return nil
}

func helper(n int) int { return Do[int](n) }
)";

TEST(GoParser, DeclarationsWithSignatures) {
  auto r = mustParse(*NewGoParser(), "srv/server.go", kSource);
  // Symbols come in source order, with fields right after their type. "Name, addr" gives two
  // fields, while the embedded *Base and the blank variable give none. The receiver *List[T] is
  // reduced to List, and the span of Server starts at the type itself, not at its doc comment.
  EXPECT_THAT(symbolLines(r),
              ElementsAre("type Server @9-12 go exp", "field Server.Name @10-10 go exp", "field Server.addr @10-10 go",
                          "type ID @14-14 go exp", "type Store @15-15 go exp", "type Handler @16-16 go exp",
                          "type Table @17-17 go exp", "type List @18-18 go exp", "field List.items @18-18 go", "const Max @20-20 go exp",
                          "method List.Push @24-26 go exp", "method Server.Start @28-35 go exp",
                          "func helper @37-37 go"));
  std::vector<std::string> sigs;
  for (const auto& s : r.Symbols) sigs.push_back(s.Signature);
  // A type shows only its name and the keyword of its form. ID is defined by a plain name, which
  // has no such keyword, so its signature ends in a space.
  EXPECT_THAT(sigs, ElementsAre("type Server struct", "Name string", "addr string", "type ID ", "type Store interface",
                                "type Handler func", "type Table map", "type List struct", "items []T", "const Max",
                                "func (l *List[T]) Push(v T)", "func (s *Server) Start(ctx int) error",
                                "func helper(n int) int"));
}

TEST(GoParser, ImportsFirstThenCallsByName) {
  auto r = mustParse(*NewGoParser(), "srv/server.go", kSource);
  EXPECT_THAT(edgeLines(r),
              ElementsAre("import srv/server.go->fmt @4", "import srv/server.go->log @5",
                          "call List.Push->append @25", "call Server.Start->Println @29",
                          "call Server.Start->Print @30", "call Server.Start->run @32", "call Server.Start->f @33",
                          "call helper->Do @37"));
}

TEST(GoParser, ReferencesSkipTheBlankName) {
  auto r = mustParse(*NewGoParser(), "a.go", "package a\n\nvar _ = helper(Max)\n");
  std::vector<std::string> names;
  for (const auto& ref : r.Refs) names.push_back(ref.Name);
  // The package name counts as a reference too.
  EXPECT_THAT(names, ElementsAre("a", "helper", "Max"));
  EXPECT_TRUE(r.Symbols.empty());
}

TEST(GoParser, ASyntaxErrorIsAnError) {
  EXPECT_FALSE(NewGoParser()->Parse("bad.go", "package a\nfunc {\n").ok());
}

TEST(Oneline, CollapsesWhiteSpaceAndCutsAt120Bytes) {
  EXPECT_EQ(oneline("func  f(\n\ta int,\n\tb int)  "), "func f( a int, b int)");
  const std::string s120(120, 'x'), s121(121, 'x');
  EXPECT_EQ(oneline(s120), s120);
  // The cut keeps 119 bytes and appends an ellipsis, which takes three bytes in UTF-8, so the
  // result has 122 bytes.
  EXPECT_EQ(oneline(s121), std::string(119, 'x') + "…");
}

}  // namespace
}  // namespace mivra::codegraph
