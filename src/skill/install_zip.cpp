// Installing a registry package: a zip archive unpacked into a staging
// directory that becomes the skill directory by one rename.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>

#include "base/fd.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "skill/install_internal.h"
#include "skill/registry_client.h"
#include "skill/url_escape.h"
#include "skill/zip_lazy.h"

namespace mivra::skill {

namespace {

constexpr auto kDownloadDeadline = std::chrono::seconds(60);
// Applied twice: to the downloaded archive and to the sum of the unpacked files, since a small
// archive can expand far beyond its own size. kMaxPackageMB repeats it for the messages, so the
// two change together.
constexpr size_t kMaxPackageBytes = 10 << 20;
constexpr int kMaxPackageMB = 10;
constexpr size_t kMaxPackageFiles = 256;
constexpr size_t kErrorBodyBytes = 1024;

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Removes the staging directory unless it was moved into place.
class StagingGuard {
 public:
  explicit StagingGuard(std::string path) : path_(std::move(path)) {}
  ~StagingGuard() {
    if (!path_.empty()) (void)base::RemoveAll(path_);
  }
  StagingGuard(const StagingGuard&) = delete;
  StagingGuard& operator=(const StagingGuard&) = delete;
  void Release() { path_.clear(); }

 private:
  std::string path_;
};

base::Result<std::string> download(const base::Context& ctx, const std::string& url) {
  auto stream = openRegistry(ctx, url, "application/zip");
  if (!stream.ok()) return base::Wrap("Clawhub 下载失败", stream.error());
  std::string body;
  const int status = stream->Status();
  // A status outside 2xx fails before the body can be taken for a package. The result of this read
  // is dropped, so a body that breaks off still yields the status and whatever text arrived.
  if (status < 200 || status > 299) {
    (void)readUpTo(*stream, kErrorBodyBytes, body);
    return base::Error("Clawhub 下载 HTTP " + std::to_string(status) + ": " +
                       body.substr(0, kRegistryErrorSnippetBytes));
  }
  // One byte more than the limit is asked for because readUpTo cuts silently: a body of 10485760
  // bytes passes, while one cut at 10485761 shows that the limit was exceeded.
  if (auto read = readUpTo(*stream, kMaxPackageBytes + 1, body); !read.ok()) {
    return base::Wrap("读取下载", read.error());
  }
  if (body.size() > kMaxPackageBytes) {
    return base::Error("压缩包超过 " + std::to_string(kMaxPackageMB) + "MB 上限(疑似异常)");
  }
  return body;
}

// The archive reads straight from bytes, which libzip neither copies nor frees (the 0 argument
// below), so bytes must outlive the returned ZipPtr.
base::Result<ZipPtr> openZip(const std::string& bytes) {
  if (auto loaded = EnsureZip(); !loaded.ok()) return base::Wrap("ZIP 解析", loaded.error());
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  zip_t* z = src == nullptr ? nullptr : zip_open_from_source(src, ZIP_RDONLY, &err);
  if (z == nullptr) {
    // zip_open_from_source takes over src only when it succeeds; after a failure it still has to
    // be freed here.
    if (src != nullptr) zip_source_free(src);
    base::Error e("ZIP 解析: " + std::string(zip_error_strerror(&err)));
    zip_error_fini(&err);
    return e;
  }
  zip_error_fini(&err);
  return ZipPtr(z);
}

std::vector<std::string> entryNames(zip_t* z) {
  std::vector<std::string> names;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    // A name that cannot be read becomes an empty string rather than being left out, because
    // unpack uses the position in this list as the entry's index in the archive.
    names.push_back(name == nullptr ? std::string() : std::string(name));
  }
  return names;
}

// The folder prefix that holds the package's SKILL.md: "" at the top, else
// "<folder>/" of the first one a level down.
base::Result<std::string> skillRoot(const std::vector<std::string>& names) {
  std::vector<std::string> files;
  for (const std::string& n : names) {
    if (!n.ends_with("/")) files.push_back(n);
  }
  for (const std::string& n : files) {
    if (n == "SKILL.md") return std::string();
  }
  for (const std::string& n : files) {
    // Exactly one slash means one level down: "pack/SKILL.md" gives "pack/", while "a/b/SKILL.md"
    // is passed over. The slash stays in the prefix so that it cannot match "pack2/x".
    if (n.ends_with("/SKILL.md") && std::count(n.begin(), n.end(), '/') == 1) {
      return n.substr(0, n.size() - std::string_view("SKILL.md").size());
    }
  }
  return base::Error("Clawhub 包里没有 SKILL.md(包含: " + base::Join(files, ", ") + ")");
}

// Writes one entry as a regular file, never a link whatever the archive
// says, copying at most `allowed` bytes; returns the bytes written.
base::Result<size_t> extractEntry(zip_t* z, zip_uint64_t index, const std::string& path, size_t allowed) {
  MIVRA_TRY(base::MkdirAll(base::paths::Dir(path), 0755));
  ZipFilePtr in(zip_fopen_index(z, index, 0));
  if (!in) return base::Error("open zip entry " + path + ": " + zip_strerror(z));
  // O_NOFOLLOW refuses a link as the last path element; O_TRUNC lets a repeated entry name replace
  // the earlier content.
  base::UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!out.Valid()) return base::ErrnoError("open " + path, errno);
  char buf[64 * 1024];
  size_t total = 0;
  while (total < allowed) {
    const zip_int64_t r = zip_fread(in.get(), buf, std::min(sizeof buf, allowed - total));
    if (r < 0) return base::Error("read zip entry " + path + ": " + zip_file_strerror(in.get()));
    if (r == 0) break;
    MIVRA_TRY(writeAll(out.Get(), std::string_view(buf, static_cast<size_t>(r)), path));
    total += static_cast<size_t>(r);
  }
  // Closed by hand because a delayed write error may show up only at close. Release gives up
  // ownership first, so the destructor does not close the same number again.
  if (::close(out.Release()) != 0) return base::ErrnoError("close " + path, errno);
  return total;
}

base::Status unpack(zip_t* z, const std::vector<std::string>& names, const std::string& prefix,
                    const std::string& staging) {
  size_t files = 0;
  size_t total = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& full = names[i];
    if (!full.starts_with(prefix)) continue;
    const std::string rel = full.substr(prefix.size());
    if (rel.empty() || rel.ends_with("/")) continue;
    // The test is on the text, not on path elements, so "a..b" is refused as well as "../b".
    if (rel.find("..") != std::string::npos || rel.starts_with("/")) return base::Error("ZIP 含可疑路径: " + full);
    if (++files > kMaxPackageFiles) return base::Error("ZIP 文件数超 " + std::to_string(kMaxPackageFiles));
    const std::string path = base::paths::Join({staging, rel});
    if (!isInside(staging, path, AllowRoot::kNo)) return base::Error("ZIP 路径越界: " + full);
    // An entry may write one byte past what is left, which makes an overrun visible: with 10485000
    // bytes written, allowed is 761, and a total of 10485761 fails below. Here total is never
    // above the limit, so the subtraction cannot wrap.
    total += MIVRA_TRY(extractEntry(z, i, path, kMaxPackageBytes + 1 - total));
    if (total > kMaxPackageBytes) {
      return base::Error("解压总大小超 " + std::to_string(kMaxPackageMB) + "MB 上限");
    }
  }
  return base::Ok();
}

// The path lies in installDir itself so that the final rename stays within one directory; process
// id and clock keep it apart from other runs' leftovers.
std::string stagingPath(const std::string& installDir, std::string_view slug) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  return base::paths::Join(
      {installDir, "." + std::string(slug) + ".staging-" + std::to_string(::getpid()) + "-" + std::to_string(nanos)});
}

}  // namespace

base::Result<std::string> installFromClawhub(const base::Context& ctx, std::string_view slug,
                                             const std::string& installDir, const SkillSource& source,
                                             const RegistrySettings& settings) {
  auto [dctx, cancel] = base::WithTimeout(ctx, kDownloadDeadline);
  const std::string url = apiBase(source, settings) + "/api/v1/download?slug=" + QueryEscape(slug);
  auto bytes = download(dctx, url);
  // The deadline covers the download only; unpacking runs without it.
  cancel();
  if (!bytes.ok()) return bytes.error();
  ZipPtr z = MIVRA_TRY(openZip(*bytes));
  const std::vector<std::string> names = entryNames(z.get());
  const std::string prefix = MIVRA_TRY(skillRoot(names));

  const std::string staging = stagingPath(installDir, slug);
  if (::mkdir(staging.c_str(), 0755) != 0) return base::ErrnoError("mkdir " + staging, errno);
  // Created only after mkdir succeeded, so a path that already existed is not removed.
  StagingGuard guard(staging);
  MIVRA_TRY(unpack(z.get(), names, prefix, staging));
  const std::string target = base::paths::Join({installDir, slug});
  // Until this rename nothing is written under the skill's own name. It fails when target is a
  // non-empty directory, and guard then removes the staging tree.
  if (::rename(staging.c_str(), target.c_str()) != 0) {
    return base::Wrap("rename staging → target", base::ErrnoError("rename " + staging + " " + target, errno));
  }
  guard.Release();
  return std::string(slug);
}

}  // namespace mivra::skill
