/*
 * Fills a directory with the runtime library, the two models and the dictionary. EnsureAssets
 * holds a process-wide lock while it fetches what is missing, one file after another, and writes
 * the marker at the end, so a run that failed halfway resumes with the files it already has. Each
 * download works through a list of candidate addresses. The runtime takes a longer path than the
 * models: it needs a pinned digest, lands in a temporary archive and is then extracted.
 */
#include "ocr/assets.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "base/files.h"
#include "base/paths.h"
#include "ocr/archive.h"
#include "ocr/download.h"
#include "ocr/layout.h"

namespace mivra::ocr {
namespace {

constexpr const char* kRuntimeRelease = "1.24.4";
// Used both in the download address and as the top directory of the entry path, and it repeats the
// version, so it must change together with kRuntimeRelease.
constexpr const char* kRuntimeArchive = "onnxruntime-linux-x64-1.24.4";
constexpr const char* kModelRelease = "v1.0.0";
// The public repository whose releases carry the ONNX conversions of the models.
constexpr const char* kModelRepo = "mivra-dev/ppocr-onnx";

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

bool isCodeHost(const std::string& address, const AssetSources& src) {
  for (const std::string* root : {&src.WebRoot, &src.RawRoot, &src.ReleaseRoot}) {
    // An empty root has to be skipped: every address starts with the empty string and would count
    // as the code host.
    if (!root->empty() && address.starts_with(*root)) return true;
  }
  return false;
}

bool exists(const std::string& path) {
  struct stat st;
  // Any stat failure counts as missing, including a dangling link, because stat follows links.
  return ::stat(path.c_str(), &st) == 0;
}

// An empty file in the temporary directory, removed when this goes away.
class TempArchive {
 public:
  static base::Result<TempArchive> Create(const std::string& suffix) {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/ort-XXXXXX" + suffix;
    // mkstemps replaces the six X in place and needs the length of what follows them, 4 for
    // ".tgz". The file stays behind to reserve the name.
    int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return base::ErrnoError("create temporary archive", errno);
    ::close(fd);
    return TempArchive(std::move(pattern));
  }
  // The source is cleared explicitly so that its destructor does not unlink the file the new
  // object now owns.
  TempArchive(TempArchive&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  TempArchive& operator=(TempArchive&&) = delete;
  ~TempArchive() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& Path() const { return path_; }

 private:
  explicit TempArchive(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

std::string archiveSuffix(const std::string& url) {
  const std::string base = base::paths::Base(url);
  // Tested first so that the double extension is kept whole.
  if (base.ends_with(".tar.gz")) return ".tar.gz";
  return base::paths::Ext(base);
}

base::Status fetchModel(const std::string& dir, const char* file, const std::string& url, const char* context,
                        const AssetSources& src) {
  const std::string path = base::paths::Join({dir, file});
  // Presence alone decides, so a repeated run does not download a finished file again.
  if (exists(path)) return base::Ok();
  auto st = downloadFile(mirrorCandidates(url, src), DownloadTarget{path, ""}, src);
  if (!st.ok()) return base::Wrap(context, st.error());
  return st;
}

}  // namespace

AssetSources DefaultSources() {
  AssetSources s;
  s.WebRoot = "https://github.com/";
  s.RawRoot = "https://raw.githubusercontent.com/";
  s.ReleaseRoot = "https://release-assets.githubusercontent.com/";
  s.CdnRoot = "https://cdn.jsdelivr.net/";
  s.Proxies = {"https://ghfast.top", "https://gh-proxy.com", "https://ghproxy.net"};
  s.RuntimeUrl = s.WebRoot + "microsoft/onnxruntime/releases/download/v" + kRuntimeRelease + "/" + kRuntimeArchive +
                 ".tgz";
  s.RuntimeEntry = std::string(kRuntimeArchive) + "/lib/libonnxruntime.so";
  // Not pinned yet: without a digest the runtime is never fetched (see downloadAndExtractORT).
  s.RuntimeSha256 = "";
  const std::string models = s.WebRoot + kModelRepo + "/releases/download/" + kModelRelease + "/";
  s.DetUrl = models + kDetFile;
  s.RecUrl = models + kRecFile;
  s.DictUrl = s.RawRoot + "PaddlePaddle/PaddleOCR/main/ppocr/utils/dict/ppocrv5_dict.txt";
  return s;
}

std::string toJsDelivr(const std::string& address, const AssetSources& src) {
  if (src.RawRoot.empty() || !address.starts_with(src.RawRoot)) return "";
  std::string rest = address.substr(src.RawRoot.size());
  std::vector<std::string> parts;
  for (int i = 0; i < 3; ++i) {
    // Cuts off owner, repository and ref in turn, leaving the path: "o/r/main/d/f.txt" becomes
    // "gh/o/r@main/d/f.txt". With fewer than three slashes there is no such form.
    size_t slash = rest.find('/');
    if (slash == std::string::npos) return "";
    parts.push_back(rest.substr(0, slash));
    rest.erase(0, slash + 1);
  }
  return src.CdnRoot + "gh/" + parts[0] + "/" + parts[1] + "@" + parts[2] + "/" + rest;
}

std::vector<std::string> mirrorCandidates(const std::string& address, const AssetSources& src) {
  // Comes before everything else, so it switches off the user's own proxy as well.
  if (env("MIVRA_DISABLE_GH_MIRROR") == "1") return {address};
  std::vector<std::string> out;
  // Keeps the first of equal addresses and drops empty ones, which lets the result of toJsDelivr
  // be added without a check.
  auto add = [&](const std::string& s) {
    if (s.empty()) return;
    for (const std::string& have : out) {
      if (have == s) return;
    }
    out.push_back(s);
  };
  std::string own = env("MIVRA_GH_PROXY");
  while (!own.empty() && own.back() == '/') own.pop_back();
  // The user's proxy is put before any address, the built-in ones only before those of the code
  // host.
  if (!own.empty()) add(own + "/" + address);
  if (isCodeHost(address, src)) {
    for (const std::string& proxy : src.Proxies) add(proxy + "/" + address);
  }
  add(toJsDelivr(address, src));
  // The plain address is the last resort. With the default sources and no proxy of the user's, a
  // raw file gets 3 + 1 + 1 = 5 candidates and a release download 4.
  add(address);
  return out;
}

base::Status downloadAndExtractORT(const std::string& dir, const AssetSources& src) {
  // The library is code the program runs: never fetch it unverified.
  if (src.RuntimeSha256.empty()) return base::Error("no pinned SHA-256 digest for " + src.RuntimeUrl);
  // Lives until this function returns, so the archive is removed on failure as well as on success.
  TempArchive archive = MIVRA_TRY(TempArchive::Create(archiveSuffix(src.RuntimeUrl)));
  MIVRA_TRY(downloadFile(mirrorCandidates(src.RuntimeUrl, src), DownloadTarget{archive.Path(), src.RuntimeSha256},
                         src));
  const std::string lib = base::paths::Join({dir, kRuntimeFile});
  MIVRA_TRY(extractFromArchive(archive.Path(), src.RuntimeEntry, lib));
  if (::chmod(lib.c_str(), 0755) != 0) return base::ErrnoError("chmod " + lib, errno);
  return base::Ok();
}

base::Status EnsureAssets(const std::string& dir, const AssetSources& src) {
  static std::mutex* lock = new std::mutex();  // never destroyed: a download may still run at exit
  std::lock_guard guard(*lock);
  // Checked under the lock: a caller that waited for another's download finds the directory ready
  // and returns.
  if (isReady(dir)) return base::Ok();
  // A directory that already existed may have a wider mode, hence the chmod that follows.
  MIVRA_TRY(base::MkdirAll(dir, 0700));
  // It will hold a library the program loads: only its owner may write there.
  if (::chmod(dir.c_str(), 0700) != 0) return base::ErrnoError("chmod " + dir, errno);

  if (!exists(base::paths::Join({dir, kRuntimeFile}))) {
    auto st = downloadAndExtractORT(dir, src);
    if (!st.ok()) return base::Wrap("下载 onnxruntime 动态库失败", st.error());
  }
  MIVRA_TRY(fetchModel(dir, kDetFile, src.DetUrl, "下载 det 模型失败", src));
  MIVRA_TRY(fetchModel(dir, kRecFile, src.RecUrl, "下载 rec 模型失败", src));
  MIVRA_TRY(fetchModel(dir, kDictFile, src.DictUrl, "下载字典失败", src));
  // Each failure above returns first, so the marker is written only after all four files were
  // found or fetched.
  return base::WriteFile(base::paths::Join({dir, kReadyFile}), "ok", 0644);
}

}  // namespace mivra::ocr
