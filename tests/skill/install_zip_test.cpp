/*
 * Serves zip archives from a local HTTP server, installs them through InstallFromSource and checks
 * what lands under .mivra/skills in a temporary home. A package test describes its archive as a
 * list of entries, makeZip turns that into bytes, and serve queues them, which has to happen
 * before install asks for the download. Afterwards the tests read installed files back or compare
 * the error text. listing shows leftovers as well, so a failed install can be checked to have left
 * neither a skill nor a staging directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>

#include "base/files.h"
#include "base/paths.h"
#include "skill/install.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_home.h"

namespace mivra::skill {
namespace {

namespace fs = std::filesystem;
using base::paths::Join;
using testing::Answer;

constexpr size_t kMiB = 1024 * 1024;

struct Entry {
  std::string name;
  std::string data;
  bool link = false;  // stored as a symbolic link whose target is data
};

// The bytes of a zip archive holding the entries in order.
std::string makeZip(const std::vector<Entry>& entries) {
  auto dir = base::TempDir::Create("zip-");
  EXPECT_TRUE(dir.ok());
  const std::string path = dir->Sub("p.zip");
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_NE(z, nullptr);
  for (const Entry& e : entries) {
    // The final 0 leaves the buffer with the caller. libzip reads it as late as zip_close, so the
    // entries must stay alive and unchanged until then.
    zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
    const zip_int64_t i = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    EXPECT_GE(i, 0) << e.name << ": " << zip_strerror(z);
    // For Unix entries the file mode sits in the upper 16 bits of the external attributes, hence
    // the shift. The entry's data then counts as the link target.
    if (e.link) zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
  }
  // The archive is written out here, so the file can be read back after this call and not before.
  EXPECT_EQ(zip_close(z), 0);
  return base::ReadFile(path).value_or("");
}

// Gives n entries for n of at least 1: SKILL.md plus f/1 up to f/(n-1), so 256 ends at f/255.
std::vector<Entry> manyFiles(size_t n) {
  std::vector<Entry> out{{"SKILL.md", "---\nname: many\n---\n"}};
  for (size_t i = 1; i < n; ++i) out.push_back({"f/" + std::to_string(i), "x"});
  return out;
}

// SKILL.md and one more file, together exactly `total` bytes.
std::vector<Entry> sized(size_t total) { return {{"SKILL.md", "s"}, {"big.bin", std::string(total - 1, '\0')}}; }

class SkillInstallZipTest : public testing::TempHomeTest {
 protected:
  // The server address is taken with "/" and the site address without one, the reverse of the
  // registry tests. Request paths must come out the same either way.
  RegistrySettings settings() const { return {server_.Url("/"), "https://site.test"}; }

  void serve(const std::vector<Entry>& entries) {
    server_.Enqueue("/api/v1/download", Answer::Text(makeZip(entries)).Header("Content-Type", "application/zip"));
  }

  base::Result<std::string> install(const std::string& ref) {
    return InstallFromSource(base::Context::Background(), "clawhub", ref, settings());
  }

  std::string dir() const { return Join({home_.Path().string(), ".mivra/skills"}); }
  // Without a file this is the skill's own directory, in the form the "already exists" error
  // prints it.
  std::string installed(const std::string& name, const std::string& file = "") const {
    return Join({dir(), name, file});
  }
  // Names in the install directory, staging directories included.
  std::vector<std::string> listing() const {
    std::vector<std::string> out;
    std::error_code ec;
    // With an error code, a missing install directory yields an empty range instead of an
    // exception, so "nothing installed yet" reads as an empty list. Directory order is
    // unspecified, hence the sort.
    for (const auto& e : fs::directory_iterator(dir(), ec)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  testing::TestHttpServer server_;
};

TEST_F(SkillInstallZipTest, PackageAtTopInstallsAsIs) {
  serve({{"SKILL.md", "---\nname: tidy\n---\n"}, {"docs/", ""}, {"docs/a.md", "a"}});
  auto name = install("tidy");
  ASSERT_TRUE(name.ok()) << name.error().Message();
  EXPECT_EQ(*name, "tidy");
  EXPECT_EQ(base::ReadFile(installed("tidy", "docs/a.md")).value_or(""), "a");
  EXPECT_EQ(listing(), std::vector<std::string>{"tidy"});

  const auto req = server_.Requests().at(0);
  EXPECT_EQ(req.query, "slug=tidy");
  EXPECT_EQ(req.Header("Accept").value_or(""), "application/zip");
  EXPECT_EQ(req.Header("User-Agent").value_or(""), "mivra-skill-client");
}

// The folder that holds SKILL.md becomes the root of the skill: pkg/lib/x.py is installed as
// lib/x.py, while entries beside pkg are dropped. README.md comes first to show that the root does
// not depend on entry order.
TEST_F(SkillInstallZipTest, FolderPackageIsLiftedToTheTop) {
  serve({{"README.md", "outside"}, {"pkg/SKILL.md", "s"}, {"pkg/lib/x.py", "x"}, {"other/y", "y"}});
  ASSERT_TRUE(install("lifted").ok());
  EXPECT_EQ(base::ReadFile(installed("lifted", "SKILL.md")).value_or(""), "s");
  EXPECT_EQ(base::ReadFile(installed("lifted", "lib/x.py")).value_or(""), "x");
  EXPECT_FALSE(base::Exists(installed("lifted", "README.md")));
  EXPECT_FALSE(base::Exists(installed("lifted", "other")));
}

// A link entry must not become a link on disk, where a later entry or the
// model's reads could follow it out of the skill.
TEST_F(SkillInstallZipTest, LinkEntryIsWrittenAsRegularFile) {
  serve({{"SKILL.md", "s"}, {"passwd", "/etc/passwd", true}});
  ASSERT_TRUE(install("linky").ok());
  // symlink_status looks at the entry itself. A call that follows links would report the real
  // /etc/passwd as a regular file and hide the mistake.
  const fs::file_status st = fs::symlink_status(installed("linky", "passwd"));
  EXPECT_TRUE(fs::is_regular_file(st));
  EXPECT_EQ(base::ReadFile(installed("linky", "passwd")).value_or(""), "/etc/passwd");
}

// These are the largest accepted packages; BadPackagesLeaveNothing goes one step past both limits.
// The zero bytes compress well, which keeps the archive far below the separate limit on the
// download.
TEST_F(SkillInstallZipTest, LimitsHoldAtTheirEdges) {
  serve(manyFiles(256));
  EXPECT_TRUE(install("files256").ok());
  serve(sized(10 * kMiB));
  EXPECT_TRUE(install("size10").ok());
  EXPECT_EQ(base::ReadFile(installed("size10", "big.bin")).value_or("").size(), 10 * kMiB - 1);
}

// The ".." test works on the text of the path, so pkg/a..b is refused although it climbs nowhere.
// SKILL.md may lie at the top or one folder down; at a/b/ it is not found, and the error lists the
// entries.
TEST_F(SkillInstallZipTest, BadPackagesLeaveNothing) {
  const struct {
    std::string name;
    std::vector<Entry> entries;
    std::string error;
  } cases[] = {
      {"dot-dot", {{"SKILL.md", "s"}, {"x/../y", "y"}}, "ZIP 含可疑路径: x/../y"},
      {"dots in name", {{"pkg/SKILL.md", "s"}, {"pkg/a..b", "y"}}, "ZIP 含可疑路径: pkg/a..b"},
      {"too many", manyFiles(257), "ZIP 文件数超 256"},
      {"one byte over", sized(10 * kMiB + 1), "解压总大小超 10MB 上限"},
      {"too deep", {{"a/b/SKILL.md", "s"}, {"a/c.md", "c"}}, "Clawhub 包里没有 SKILL.md(包含: a/b/SKILL.md, a/c.md)"},
  };
  for (const auto& c : cases) {
    serve(c.entries);
    auto r = install("bad");
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().Message(), c.error) << c.name;
    // The cases share one home and the name "bad", so a leftover directory would also turn the
    // next case into an "already exists" error.
    EXPECT_TRUE(listing().empty()) << c.name;
  }
}

TEST_F(SkillInstallZipTest, DownloadFailures) {
  const std::string html = "<html>" + std::string(2000, 'h');
  server_.Enqueue("/api/v1/download", Answer::Text(html, 404));
  auto r = install("nf");
  ASSERT_FALSE(r.ok());
  // The error quotes the first 200 bytes of the body: "<html>" and 194 times h.
  EXPECT_EQ(r.error().Message(), "Clawhub 下载 HTTP 404: " + html.substr(0, 200));

  // This body is no zip either, so getting the size message shows that the size is checked before
  // parsing.
  server_.Enqueue("/api/v1/download", Answer::Text(std::string(10 * kMiB + 1, 'z')));
  r = install("huge");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "压缩包超过 10MB 上限(疑似异常)");

  server_.Enqueue("/api/v1/download", Answer::Text("not a zip"));
  r = install("junk");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Message().starts_with("ZIP 解析: ")) << r.error().Message();
  EXPECT_TRUE(listing().empty());
}

TEST_F(SkillInstallZipTest, RefusedBeforeDownloading) {
  // Stands for a skill the user already has; the refused install must leave its contents alone.
  ASSERT_TRUE(base::MkdirAll(installed("taken", "mine"), 0755).ok());
  const struct {
    std::string source, ref, error;
  } cases[] = {
      {"clawhub", "taken", "skill 目录已存在:" + installed("taken") + "(请先 /skill-delete taken)"},
      {"clawhub", "..", "非法 skill ref \"..\"(仅允许字母数字 . _ -)"},
      {"clawhub", "a/b", "非法 skill ref \"a/b\"(仅允许字母数字 . _ -)"},
      {"elsewhere", "ok", "未找到源 id=elsewhere"},
  };
  for (const auto& c : cases) {
    auto r = InstallFromSource(base::Context::Background(), c.source, c.ref, settings());
    ASSERT_FALSE(r.ok()) << c.ref;
    EXPECT_EQ(r.error().Message(), c.error);
  }
  EXPECT_TRUE(base::Exists(installed("taken", "mine")));
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
}  // namespace mivra::skill
