/*
 * Writes small archives to disk and checks which entry extractFromArchive picks for a wanted path,
 * what it leaves at the destination and how it fails. The file contents tell the entries apart:
 * REAL must come out, OTHER must not. The fixture gives every test a temporary folder and removes
 * it afterwards.
 */
#include "ocr/archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "tests/ocr/archive_fixture.h"

namespace fs = std::filesystem;

namespace mivra::ocr {
namespace {

using testing::ArchiveEntry;
using testing::ArchiveFormat;
using Kind = ArchiveEntry::Kind;

// The top folder here need not match: the cases below also find the library under other, pkg and
// good.
constexpr const char* kWanted = "onnxruntime-linux-x64-1.24.4/lib/libonnxruntime.so";

class ExtractFromArchive : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_); }
  void TearDown() override { fs::remove_all(dir_); }
  // The process id keeps test processes that run at the same time out of each other's folder.
  fs::path dir_ = fs::temp_directory_path() / ("ocr-archive-" + std::to_string(::getpid()));
};

TEST_F(ExtractFromArchive, FindsTheLibraryThroughLinksAndOtherTopFolders) {
  struct Case {
    const char* name;
    ArchiveFormat format;
    std::vector<ArchiveEntry> entries;
  } cases[] = {
      {"release layout: links before the real file",
       ArchiveFormat::kTarGz,
       {{Kind::kSymlink, "./onnxruntime-linux-x64-1.24.4/lib/libonnxruntime.so", "libonnxruntime.so.1"},
        {Kind::kSymlink, "./onnxruntime-linux-x64-1.24.4/lib/libonnxruntime.so.1", "libonnxruntime.so.1.24.4"},
        {Kind::kFile, "./onnxruntime-linux-x64-1.24.4/lib/libonnxruntime.so.1.24.4", "REAL"}}},
      {"another top folder", ArchiveFormat::kZip, {{Kind::kFile, "other/lib/libonnxruntime.so", "REAL"}}},
      {"a hard link", ArchiveFormat::kTarGz,
       {{Kind::kFile, "pkg/lib/libonnxruntime.so.1.24.4", "REAL"},
        {Kind::kHardlink, "pkg/lib/libonnxruntime.so", "pkg/lib/libonnxruntime.so.1.24.4"}}},
      {"a link out of the archive is skipped for the next match", ArchiveFormat::kTarGz,
       {{Kind::kSymlink, "evil/lib/libonnxruntime.so", "../../../../etc/passwd"},
        {Kind::kSymlink, "abs/lib/libonnxruntime.so", "/etc/passwd"},
        {Kind::kFile, "good/lib/libonnxruntime.so", "REAL"}}},
  };
  for (const Case& c : cases) {
    const std::string archive = (dir_ / "a").string();
    ASSERT_TRUE(testing::WriteArchive(archive, c.format, c.entries)) << c.name;
    const std::string dest = (dir_ / "lib.so").string();
    // Without this, the REAL left by the previous case would satisfy the content check.
    fs::remove(dest);
    auto st = extractFromArchive(archive, kWanted, dest);
    ASSERT_TRUE(st.ok()) << c.name << ": " << st.error().Message();
    // The links are followed during extraction, so the destination must hold the bytes themselves.
    EXPECT_FALSE(fs::is_symlink(dest)) << c.name;
    EXPECT_EQ(base::ReadFile(dest).value_or(""), "REAL") << c.name;
    EXPECT_FALSE(fs::exists(dest + ".tmp")) << c.name;
  }
}

TEST_F(ExtractFromArchive, NoMatchOrOnlyDanglingLinks) {
  const std::string archive = (dir_ / "a.tgz").string();
  // Three near misses: a link whose target is not in the archive, a name that goes on after the
  // wanted one, and a name that merely ends in it. The last would slip through a plain suffix
  // comparison.
  ASSERT_TRUE(testing::WriteArchive(archive, ArchiveFormat::kTarGz,
                                    {{Kind::kSymlink, "x/lib/libonnxruntime.so", "libonnxruntime.so.1"},
                                     {Kind::kFile, "x/lib/libonnxruntime.so.2", "OTHER"},
                                     {Kind::kFile, "x/lib/notlibonnxruntime.so", "OTHER"}}));
  auto st = extractFromArchive(archive, kWanted, (dir_ / "lib.so").string());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().Message(), std::string("归档中未找到: ") + kWanted);
  EXPECT_FALSE(fs::exists(dir_ / "lib.so"));

  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // extraction reads them.
  std::ofstream(dir_ / "junk") << "not an archive";
  EXPECT_FALSE(extractFromArchive((dir_ / "junk").string(), kWanted, (dir_ / "lib.so").string()).ok());
}

}  // namespace
}  // namespace mivra::ocr
