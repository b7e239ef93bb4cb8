/*
 * Checks path handling through tables of inputs and expected results: cleaning, relative paths,
 * glob matching, and splitting and joining. Those tables work on the text of a path, so the names
 * in them need not exist. The last test depends on the running process instead, using its working
 * directory, its executable and its HOME variable, which it changes and then puts back.
 */
#include "base/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace mivra::base::paths {
namespace {

struct Pair {
  const char* in;
  const char* want;
};

TEST(PathsTest, Clean) {
  // A ".." removes the element before it, is dropped at the root, and is kept when a relative path
  // has nothing left to remove. In abc/def/../../../ghi/jkl/../../../mno the first three leave
  // "..", ghi and jkl are then added and removed, and the sixth adds another, giving ../../mno.
  const Pair cases[] = {
      {"", "."},
      {".", "."},
      {"..", ".."},
      {"/", "/"},
      {"abc", "abc"},
      {"a/b/c/", "a/b/c"},
      {"/abc/", "/abc"},
      {"abc//def//ghi", "abc/def/ghi"},
      {"//abc", "/abc"},
      {"///abc//", "/abc"},
      {"abc/./def", "abc/def"},
      {"/./abc/def", "/abc/def"},
      {"abc/.", "abc"},
      {"abc/def/ghi/../jkl", "abc/def/jkl"},
      {"abc/def/../ghi/../jkl", "abc/jkl"},
      {"abc/def/../..", "."},
      {"/abc/def/../..", "/"},
      {"abc/def/../../..", ".."},
      {"/abc/def/../../..", "/"},
      {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
      {"/../abc", "/abc"},
      {"abc//./../def", "def"},
      {"abc/../../././../def", "../../def"},
      {"../../abc", "../../abc"},
      {"...", "..."},
      {".hidden/..x", ".hidden/..x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Clean(c.in), c.want) << c.in;
}

TEST(PathsTest, RelFindsTheWayFromBaseToTarget) {
  struct Case {
    const char* base;
    const char* targ;
    const char* want;  // null: an error
  };
  // Whole elements are compared, not characters, so ab/cd and ab/cde share just ab. From a/b/c to
  // a/c/d the shared part is a, two steps up leave b/c, and c/d follows. The error cases either
  // mix absolute with relative or, like ".." to "a", would need the name of a directory that the
  // text doesn't give.
  const Case cases[] = {
      {"a/b", "a/b", "."},
      {"a/b/.", "a/b", "."},
      {"./a/b", "a/b", "."},
      {"ab/cd", "ab/cde", "../cde"},
      {"ab/cd", "ab/c", "../c"},
      {"a/b", "a/b/c/d", "c/d"},
      {"a/b", "a/b/../c", "../c"},
      {"a/b/../c", "a/b", "../b"},
      {"a/b/c", "a/c/d", "../../c/d"},
      {"a/b", "c/d", "../../c/d"},
      {"a/b/c/d/", "a/b/", "../.."},
      {"../../a/b", "../../a/b/c/d", "c/d"},
      {"/a/b", "/a/b", "."},
      {"/ab/cd", "/ab/cde", "../cde"},
      {"/../../a/b", "/a/b/c/d", "c/d"},
      {"/", "/a/b", "a/b"},
      {"/a/b", "/", "../.."},
      {".", "a/b", "a/b"},
      {".", "..", ".."},
      {"..", ".", nullptr},
      {"..", "a", nullptr},
      {"../..", "..", nullptr},
      {"a", "/a", nullptr},
      {"/a", "a", nullptr},
  };
  for (const auto& c : cases) {
    const Result<std::string> r = Rel(c.base, c.targ);
    if (c.want == nullptr) {
      EXPECT_FALSE(r.ok()) << c.base << " -> " << c.targ;
    } else {
      // ASSERT leaves the test on failure, so the result is not dereferenced when it holds an
      // error.
      ASSERT_TRUE(r.ok()) << c.base << " -> " << c.targ << ": " << r.error().Message();
      EXPECT_EQ(*r, c.want) << c.base << " -> " << c.targ;
    }
  }
  EXPECT_EQ(Rel("a", "/a").error().Message(), "Rel: can't make /a relative to a");
}

TEST(PathsTest, Match) {
  // A malformed pattern is kept apart from a plain mismatch, since Match reports it as an error
  // and not as false.
  enum Want { kNo, kYes, kBad };
  struct Case {
    const char* pattern;
    const char* name;
    Want want;
  };
  const Case cases[] = {
      {"abc", "abc", kYes},
      {"*", "abc", kYes},
      {"*", "", kYes},
      {"*c", "abc", kYes},
      {"a*", "a", kYes},
      {"a*", "ab/c", kNo},
      {"a*/b", "abc/b", kYes},
      {"a*/b", "a/c/b", kNo},
      {"a*b*c*d*e*/f", "axbxcxdxexxx/f", kYes},
      {"a*b*c*d*e*/f", "axbxcxdxe/xxx/f", kNo},
      {"a*b?c*x", "abxbbxdbxebxczzx", kYes},
      {"a*b?c*x", "abxbbxdbxebxczzy", kNo},
      {"*x", "xxx", kYes},
      {"ab[c]", "abc", kYes},
      {"ab[b-d]", "abc", kYes},
      {"ab[e-g]", "abc", kNo},
      {"ab[^c]", "abc", kNo},
      {"ab[^e-g]", "abc", kYes},
      {"a\\*b", "a*b", kYes},
      {"a\\*b", "ab", kNo},
      {"a?b", "a☺b", kYes},
      {"a[^a]b", "a☺b", kYes},
      {"a???b", "a☺b", kNo},
      {"[a-ζ]*", "α", kYes},
      {"*[a-ζ]", "A", kNo},
      {"a?b", "a/b", kNo},
      {"a*b", "a/b", kNo},
      {"[\\]a]", "]", kYes},
      {"[\\-]", "-", kYes},
      {"[x\\-]", "-", kYes},
      {"[x\\-]", "z", kNo},
      {"*.go", "main.go", kYes},
      {"*.go", "main.go.bak", kNo},
      // Malformed patterns match nothing, whatever the name.
      {"[]a]", "]", kBad},
      {"[-]", "-", kBad},
      {"[x-]", "x", kBad},
      {"[-x]", "x", kBad},
      {"\\", "a", kBad},
      {"[a-b-c]", "a", kBad},
      {"[", "a", kBad},
      {"[^bc", "a", kBad},
      {"a[", "a", kBad},
      {"a[", "x", kBad},
      {"a/b[", "x", kBad},
      {"*x[", "y", kBad},
  };
  for (const auto& c : cases) {
    const Result<bool> r = Match(c.pattern, c.name);
    if (c.want == kBad) {
      ASSERT_FALSE(r.ok()) << c.pattern << " ~ " << c.name;
      EXPECT_TRUE(r.error().Is(ErrBadPattern()));
    } else {
      ASSERT_TRUE(r.ok()) << c.pattern << " ~ " << c.name;
      EXPECT_EQ(*r, c.want == kYes) << c.pattern << " ~ " << c.name;
    }
    // Matches has no way to report an error, so a malformed pattern must come out as false, the
    // same as a mismatch.
    EXPECT_EQ(Matches(c.pattern, c.name), c.want == kYes) << c.pattern << " ~ " << c.name;
  }
}

TEST(PathsTest, BaseDirExtJoin) {
  const Pair bases[] = {{"", "."}, {"/", "/"}, {"///", "/"}, {"a/b", "b"}, {"a/b/", "b"}, {"/a", "a"}, {"x.go", "x.go"}};
  for (const auto& c : bases) EXPECT_EQ(Base(c.in), c.want) << "Base " << c.in;
  // Dir cuts at the last slash, so a/b/ gives a/b, although Base ignores the trailing slash and
  // gives b.
  const Pair dirs[] = {{"", "."}, {"a", "."}, {"/a", "/"}, {"a/b", "a"}, {"a/b/", "a/b"}, {"/", "/"}, {"a//b", "a"}};
  for (const auto& c : dirs) EXPECT_EQ(Dir(c.in), c.want) << "Dir " << c.in;
  // The extension starts at the last dot of the last element: a.d/b has none, and .bashrc is all
  // extension.
  const Pair exts[] = {{"a.go", ".go"}, {"a.tar.gz", ".gz"}, {"a.d/b", ""}, {".bashrc", ".bashrc"}, {"a.", "."}};
  for (const auto& c : exts) EXPECT_EQ(Ext(c.in), c.want) << "Ext " << c.in;
  EXPECT_EQ(Join({"a", "b/", "../c"}), "a/c");
  EXPECT_EQ(Join({"", "", "x"}), "x");
  EXPECT_EQ(Join({"/", "a"}), "/a");
  // Empty parts are skipped, and with nothing left the result is empty, unlike Clean, which turns
  // an empty path into ".".
  EXPECT_EQ(Join({"", ""}), "");
  EXPECT_TRUE(IsAbs("/x"));
  EXPECT_FALSE(IsAbs("x/y"));
}

TEST(PathsTest, AbsHomeAndExecutable) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(*Abs("a/../b/"), Join({cwd, "b"}));
  EXPECT_EQ(*Abs("/x/./y/"), "/x/y");

  const Result<std::string> exe = ExecutablePath();
  ASSERT_TRUE(exe.ok());
  EXPECT_TRUE(IsAbs(*exe));
  EXPECT_EQ(access(exe->c_str(), X_OK), 0);

  const char* old = std::getenv("HOME");
  // The text is copied before HOME is changed, because setenv and unsetenv may invalidate the
  // pointer from getenv. After that, old serves just to tell whether HOME was set at all, so an
  // unset HOME stays unset.
  const std::string saved = old ? old : "";
  setenv("HOME", "/somewhere/home", 1);
  EXPECT_EQ(*HomeDir(), "/somewhere/home");
  unsetenv("HOME");  // falls back to the passwd entry
  const Result<std::string> fallback = HomeDir();
  ASSERT_TRUE(fallback.ok()) << fallback.error().Message();
  EXPECT_TRUE(IsAbs(*fallback));
  if (old) setenv("HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace mivra::base::paths
