#include "base/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

TEST_F(FilesTest, AtomicWriteReplacesWholeFileWithItsOwnMode) {
  const std::string path = dir_.Sub("model.yaml");
  ASSERT_TRUE(WriteFile(path, "old content that is longer", 0644).ok());
  // A stale temporary file with a wide mode must not leak into the result.
  ASSERT_TRUE(WriteFile(path + ".tmp", "stale", 0666).ok());
  ASSERT_TRUE(WriteFileAtomic(path, "key: secret\n", 0600).ok());
  EXPECT_EQ(*ReadFile(path), "key: secret\n");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_FALSE(Exists(path + ".tmp"));

  // Into a missing directory: fails, leaves nothing behind.
  const Status missing = WriteFileAtomic(dir_.Sub("no/such/x"), "x", 0600);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(IsNotExist(missing.error()));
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
