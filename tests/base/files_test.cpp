#include "base/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace mivra::base {
namespace {

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }
  TempDir dir_ = std::move(TempDir::Create()).value();

 private:
  mode_t old_umask_ = 0;
};

TEST_F(FilesTest, ReadMissingFileReadsLikeTheSystemError) {
  const std::string path = dir_.Sub("nope.json");
  const Result<std::string> r = ReadFile(path);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "open " + path + ": no such file or directory");
  EXPECT_TRUE(IsNotExist(r.error()));
  EXPECT_FALSE(Exists(path));
}

// The program's own files: what stands in a file's place can neither block
// the reader (a FIFO) nor feed it without end (a device), and a huge file is
// refused by its size before a byte is read.
TEST_F(FilesTest, OwnFileReadsTakeOnlyBoundedRegularFiles) {
  ASSERT_TRUE(WriteFile(dir_.Sub("small"), "four", 0600).ok());
  ASSERT_EQ(::mkfifo(dir_.Sub("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir_.Sub("zero").c_str()), 0);
  ASSERT_TRUE(WriteFile(dir_.Sub("sparse"), "", 0600).ok());
  ASSERT_EQ(::truncate(dir_.Sub("sparse").c_str(), 200 << 20), 0);
  ASSERT_EQ(::mkdir(dir_.Sub("folder").c_str(), 0700), 0);
  struct Case {
    const char* name;
    std::string want;  // the value, or the error after "<path>: "
    bool ok;
  };
  const Case cases[] = {
      {"small", "four", true},
      {"fifo", "not a regular file", false},
      {"zero", "not a regular file", false},
      {"folder", "not a regular file", false},
      {"sparse", "file too large (209715200 bytes, at most 1024)", false},
  };
  for (const Case& c : cases) {
    const std::string path = dir_.Sub(c.name);
    const Result<std::string> r = ReadOwnFile(path, 1024);
    ASSERT_EQ(r.ok(), c.ok) << c.name;
    EXPECT_EQ(c.ok ? *r : r.error().Message(), c.ok ? c.want : "read " + path + ": " + c.want) << c.name;
  }
  const Result<std::string> missing = ReadOwnFile(dir_.Sub("nope"), 1024);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(IsNotExist(missing.error()));
  EXPECT_FALSE(ReadOwnFile(dir_.Sub("small"), 3).ok()) << "one byte over the bound";
}

TEST_F(FilesTest, AtomicWriteReplacesWholeFileWithItsOwnMode) {
  const std::string path = dir_.Sub("model.yaml");
  ASSERT_TRUE(WriteFile(path, "old content that is longer", 0644).ok());
  // A leftover temporary file of a crashed writer is never reused.
  ASSERT_TRUE(WriteFile(path + ".tmp", "stale", 0666).ok());
  ASSERT_TRUE(WriteFileAtomic(path, "key: secret\n", 0600).ok());
  EXPECT_EQ(*ReadFile(path), "key: secret\n");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(*ReadFile(path + ".tmp"), "stale");

  // Into a missing directory: fails, leaves nothing behind.
  const Status missing = WriteFileAtomic(dir_.Sub("no/such/x"), "x", 0600);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(IsNotExist(missing.error()));
}

// Settings kept in a dotfiles repository are reached through a link: the
// link must stay and its target take the new content.
TEST_F(FilesTest, AtomicWriteReplacesTheTargetOfSymbolicLinks) {
  ASSERT_TRUE(MkdirAll(dir_.Sub("dotfiles/sub"), 0700).ok());
  ASSERT_TRUE(MkdirAll(dir_.Sub("home"), 0700).ok());
  const std::string real = dir_.Sub("dotfiles/sub/model.yaml");
  ASSERT_TRUE(WriteFile(real, "old", 0644).ok());
  // home/model.yaml -> ../dotfiles/link.yaml -> sub/model.yaml: a chain of
  // relative links, each read against its own directory.
  ASSERT_EQ(::symlink("sub/model.yaml", dir_.Sub("dotfiles/link.yaml").c_str()), 0);
  ASSERT_EQ(::symlink("../dotfiles/link.yaml", dir_.Sub("home/model.yaml").c_str()), 0);
  ASSERT_TRUE(WriteFileAtomic(dir_.Sub("home/model.yaml"), "new", 0600).ok());
  struct stat st {};
  ASSERT_EQ(::lstat(dir_.Sub("home/model.yaml").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat(dir_.Sub("dotfiles/link.yaml").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(*ReadFile(real), "new");

  // A dangling link creates its target.
  ASSERT_EQ(::symlink(dir_.Sub("dotfiles/later").c_str(), dir_.Sub("home/later").c_str()), 0);
  ASSERT_TRUE(WriteFileAtomic(dir_.Sub("home/later"), "made", 0600).ok());
  EXPECT_EQ(*ReadFile(dir_.Sub("dotfiles/later")), "made");

  // A loop of links is an error, not a hang or a replaced link.
  ASSERT_EQ(::symlink("b", dir_.Sub("a").c_str()), 0);
  ASSERT_EQ(::symlink("a", dir_.Sub("b").c_str()), 0);
  const Status loop = WriteFileAtomic(dir_.Sub("a"), "x", 0600);
  ASSERT_FALSE(loop.ok());
  EXPECT_EQ(loop.error().Errno(), ELOOP);
  ASSERT_EQ(::lstat(dir_.Sub("a").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Two writers of one path must each land whole: a shared temporary name lets
// one remove, truncate or rename the other's half-written file.
TEST_F(FilesTest, ConcurrentAtomicWritersNeverMixOrFail) {
  const std::string path = dir_.Sub("state.json");
  constexpr int kWriters = 4, kRounds = 50;
  std::vector<std::string> contents;
  for (int w = 0; w < kWriters; ++w) contents.push_back(std::string(20000 + w, static_cast<char>('a' + w)));
  std::vector<int> failures(kWriters, 0);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kRounds; ++i) {
        if (!WriteFileAtomic(path, contents[w], 0600).ok()) ++failures[w];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(failures[w], 0) << "writer " << w;
  const std::string got = *ReadFile(path);
  EXPECT_NE(std::find(contents.begin(), contents.end(), got), contents.end()) << "mixed content of size " << got.size();

  // Nothing but the target is left in the directory.
  std::vector<std::string> names;
  DIR* d = ::opendir(dir_.path().c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = ::readdir(d)) {
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  }
  ::closedir(d);
  EXPECT_EQ(names, std::vector<std::string>{"state.json"});
}

TEST_F(FilesTest, InPlaceWriteTruncatesAndKeepsTheExistingMode) {
  const std::string path = dir_.Sub("meta.json");
  ASSERT_TRUE(WriteFile(path, "0123456789", 0640).ok());
  EXPECT_EQ(modeOf(path), 0640u);
  ASSERT_TRUE(WriteFile(path, "ab", 0600).ok());
  EXPECT_EQ(*ReadFile(path), "ab");
  EXPECT_EQ(modeOf(path), 0640u);
}

TEST_F(FilesTest, MkdirAllAndRemoveAll) {
  const std::string deep = dir_.Sub("a/b/c");
  ASSERT_TRUE(MkdirAll(deep, 0700).ok());
  EXPECT_EQ(modeOf(dir_.Sub("a")), 0700u);
  EXPECT_TRUE(MkdirAll(deep, 0700).ok());  // already there
  ASSERT_TRUE(WriteFile(deep + "/f", "x", 0600).ok());
  const Status over_file = MkdirAll(deep + "/f/g", 0700);
  ASSERT_FALSE(over_file.ok());
  EXPECT_EQ(over_file.error().Message(), "mkdir " + deep + "/f: not a directory");

  // A symbolic link inside is removed, not followed.
  const std::string outside = dir_.Sub("keep");
  ASSERT_TRUE(WriteFile(outside, "x", 0600).ok());
  ASSERT_EQ(::symlink(outside.c_str(), (deep + "/link").c_str()), 0);
  ASSERT_TRUE(RemoveAll(dir_.Sub("a")).ok());
  EXPECT_FALSE(Exists(dir_.Sub("a")));
  EXPECT_TRUE(Exists(outside));
  EXPECT_TRUE(RemoveAll(dir_.Sub("a")).ok());  // already gone
}

// The system calls stop at a NUL byte, so such a path would name a shorter
// one: writing, reading or removing that other file must not happen.
TEST_F(FilesTest, PathsWithANulByteAreRefused) {
  const std::string keep = dir_.Sub("keep");
  ASSERT_TRUE(MkdirAll(keep, 0700).ok());
  ASSERT_TRUE(WriteFile(keep + "/f", "precious", 0600).ok());
  const std::string nul = keep + std::string("\0/other", 7);
  const std::string nul_file = keep + "/f" + std::string("\0.bak", 5);

  EXPECT_FALSE(WriteFile(nul_file, "clobbered", 0600).ok());
  EXPECT_FALSE(WriteFileAtomic(nul_file, "clobbered", 0600).ok());
  const Result<std::string> read = ReadFile(nul_file);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().Errno(), EINVAL);
  EXPECT_FALSE(MkdirAll(nul_file + "/d", 0700).ok());
  EXPECT_FALSE(Exists(nul_file));
  EXPECT_FALSE(RemoveAll(nul).ok());

  EXPECT_EQ(*ReadFile(keep + "/f"), "precious");
  EXPECT_FALSE(Exists(keep + "/f.tmp"));
}

TEST(TempDirTest, RemovesItselfAndMovesOwnership) {
  std::string path;
  {
    TempDir outer = std::move(TempDir::Create("mivra-test-")).value();
    ASSERT_EQ(modeOf(outer.path()), 0700u);
    ASSERT_TRUE(WriteFile(outer.Sub("f"), "x", 0600).ok());
    TempDir moved = std::move(outer);
    path = moved.path();
    EXPECT_TRUE(outer.path().empty());
    EXPECT_TRUE(Exists(path));
  }
  EXPECT_FALSE(Exists(path));
}

}  // namespace
}  // namespace mivra::base
