/*
 * Checks how OCR assets are fetched: which addresses are tried for a source, how a download moves
 * down that list, and how a folder is completed and marked ready. The address tests only compare
 * strings. The Download tests point the roots and proxies in AssetSources at a loopback server,
 * whose request log then shows what was fetched and in which order. Values of the two mirror
 * variables in the caller's shell would change the candidates, so the tests that depend on them
 * set or clear them first.
 */
#include "ocr/assets.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/crypto.h"
#include "base/files.h"
#include "ocr/download.h"
#include "ocr/layout.h"
#include "tests/ocr/archive_fixture.h"
#include "tests/support/http_server.h"
#include "tests/support/scoped_env.h"

namespace fs = std::filesystem;

namespace mivra::ocr {
namespace {

using mivra::testing::Answer;
using mivra::testing::Gate;
using mivra::testing::ScopedEnv;
using mivra::testing::Step;
using mivra::testing::TestHttpServer;

// ---- Candidates ---------------------------------------------------------

struct EnvCase {
  // An empty optional means the variable is not set; {} gives that for both.
  std::optional<std::string> disable, proxy;
};

TEST(MirrorCandidates, OrderAndEnvironmentSwitches) {
  const AssetSources src = DefaultSources();
  const std::string raw = "https://raw.githubusercontent.com/PaddlePaddle/PaddleOCR/main/ppocr/utils/dict/ppocrv5_dict.txt";
  const std::string cdn = "https://cdn.jsdelivr.net/gh/PaddlePaddle/PaddleOCR@main/ppocr/utils/dict/ppocrv5_dict.txt";
  const std::string release = "https://github.com/o/r/releases/download/v1.0.0/m.onnx";
  const std::string other = "https://example.org/m.onnx";
  // A proxied address is the proxy root followed by the complete original address, scheme
  // included. The order here is the order in which the built-in proxies must be tried.
  auto proxied = [&](const std::string& a) {
    return std::vector<std::string>{"https://ghfast.top/" + a, "https://gh-proxy.com/" + a, "https://ghproxy.net/" + a};
  };
  auto with = [](std::vector<std::string> v, std::vector<std::string> more) {
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  // In each row the direct address comes last. Switching mirrors off wins over an own proxy, as
  // the row that sets both shows. An own proxy also serves addresses outside the code host, where
  // the built-in ones are not used.
  struct Case {
    const char* name;
    EnvCase env;
    std::string address;
    std::vector<std::string> want;
  } cases[] = {
      {"raw: proxies, CDN, direct", {}, raw, with(proxied(raw), {cdn, raw})},
      {"release: proxies, direct", {}, release, with(proxied(release), {release})},
      {"outside the code host: itself", {}, other, {other}},
      {"mirrors off", {"1", "https://mine.example"}, raw, {raw}},
      {"only exactly 1 turns mirrors off", {"true", std::nullopt}, release, with(proxied(release), {release})},
      {"own proxy first, trailing slashes dropped", {std::nullopt, "https://mine.example//"}, other,
       {"https://mine.example/" + other, other}},
      {"own proxy equal to a built-in one is not repeated", {std::nullopt, "https://gh-proxy.com"}, release,
       {"https://gh-proxy.com/" + release, "https://ghfast.top/" + release, "https://ghproxy.net/" + release, release}},
  };
  for (const Case& c : cases) {
    // Both settings last for one pass of the loop, so a case cannot leak into the next.
    ScopedEnv disable("MIVRA_DISABLE_GH_MIRROR", c.env.disable);
    ScopedEnv proxy("MIVRA_GH_PROXY", c.env.proxy);
    EXPECT_EQ(mirrorCandidates(c.address, src), c.want) << c.name;
  }
}

TEST(ToJsDelivr, OnlyRawAddressesWithAPath) {
  const AssetSources src = DefaultSources();
  // The third path segment is the version and moves behind an '@': o/r/v1/a/b.txt becomes
  // o/r@v1/a/b.txt.
  EXPECT_EQ(toJsDelivr("https://raw.githubusercontent.com/o/r/v1/a/b.txt", src),
            "https://cdn.jsdelivr.net/gh/o/r@v1/a/b.txt");
  // With nothing after the version there is no file to name, so the result is empty, as it is for
  // another host.
  EXPECT_EQ(toJsDelivr("https://raw.githubusercontent.com/o/r/v1", src), "");
  EXPECT_EQ(toJsDelivr("https://github.com/o/r/v1/a.txt", src), "");
}

// ---- Downloads against a loopback server --------------------------------

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_);
    src_.WebRoot = server_.Url("/web/");
    src_.RawRoot = server_.Url("/raw/");
    src_.ReleaseRoot = server_.Url("/obj/");
    src_.CdnRoot = server_.Url("/cdn/");
    // Proxies carry no trailing slash, unlike the roots above. A proxied request reaches the
    // server as /p1/ followed by the full address.
    src_.Proxies = {server_.Url("/p1"), server_.Url("/p2"), server_.Url("/p3")};
    // A short window keeps the tests with a silent server quick.
    src_.LowSpeedWindow = std::chrono::seconds(1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A followed redirect appears as an entry of its own.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : server_.Requests()) out.push_back(r.path);
    return out;
  }
  std::vector<std::string> dirFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  }

  TestHttpServer server_;
  AssetSources src_;
  // Cleared for the whole fixture; a test that wants direct addresses sets it again in its own
  // scope.
  ScopedEnv disable_{"MIVRA_DISABLE_GH_MIRROR", std::nullopt};
  ScopedEnv proxy_{"MIVRA_GH_PROXY", std::nullopt};
  fs::path dir_ = fs::temp_directory_path() / ("ocr-dl-" + std::to_string(::getpid()));
};

TEST_F(Download, EachFailureMovesOnToTheNextCandidate) {
  // This gate is not opened anywhere in the test, so after "x" the server stays silent and the
  // client has to give up by itself.
  auto never = std::make_shared<Gate>();
  server_.Route("/404", Answer::Text("gone", 404));
  // 206 is a success status but announces only part of the content, so it must be refused like an
  // error.
  server_.Route("/206", Answer::Text("partial", 206));
  server_.Route("/cut", Answer{.stream = {Step::Send("half of it"), Step::Drop()}});
  server_.Route("/stall", Answer{.stream = {Step::Send("x"), Step::Await(never)}});
  server_.Route("/moved", Answer::Redirect(server_.Url("/obj/file"), 302));
  server_.Route("/obj/file", Answer::Text("the content"));
  // The four failing candidates come before the one that works, so a success proves that each kind
  // of failure was passed over.
  const std::vector<std::string> order = {"/404", "/206", "/cut", "/stall", "/moved"};
  std::vector<std::string> candidates;
  for (const auto& p : order) candidates.push_back(server_.Url(p));

  const std::string dest = (dir_ / "m.onnx").string();
  auto st = downloadFile(candidates, DownloadTarget{dest, ""}, src_);
  ASSERT_TRUE(st.ok()) << st.error().Message();
  EXPECT_EQ(base::ReadFile(dest).value_or(""), "the content");
  // Six requests for five candidates: the last one redirects to /obj/file. No failed candidate is
  // tried twice.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/404", "/206", "/cut", "/stall", "/moved", "/obj/file"}));
  EXPECT_EQ(dirFiles(), (std::vector<std::string>{"m.onnx"}));  // no .tmp left by the failures

  auto none = downloadFile({server_.Url("/404"), server_.Url("/206")}, DownloadTarget{dest + "2", ""}, src_);
  ASSERT_FALSE(none.ok());
  // The error kept is that of the last candidate, 206, and not the earlier 404.
  EXPECT_EQ(none.error().Message(), "所有镜像都失败,最后错误: HTTP 206: " + server_.Url("/206"));
  EXPECT_EQ(downloadFile({}, DownloadTarget{dest, ""}, src_).error().Message(), "downloadFile: 没有候选 URL");
  EXPECT_EQ(dirFiles(), (std::vector<std::string>{"m.onnx"}));
}

// A candidate that goes silent is abandoned by the low-speed rule, not waited for.
TEST_F(Download, AStalledTransferIsAbandoned) {
  auto never = std::make_shared<Gate>();
  server_.Route("/stall", Answer{.stream = {Step::Send("x"), Step::Await(never)}});
  const auto start = std::chrono::steady_clock::now();
  auto st = tryDownload(server_.Url("/stall"), DownloadTarget{(dir_ / "f").string(), ""}, src_);
  EXPECT_FALSE(st.ok());
  // Ten seconds is generous against the one second window, so a loaded machine does not fail the
  // test.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The single byte that did arrive must not stay behind as a partial file.
  EXPECT_TRUE(dirFiles().empty());
}

// The release layout: the library name is a link chain to the real file.
std::string runtimeArchive(const fs::path& at, const std::string& library) {
  const std::string lib = "onnxruntime-linux-x64-1.24.4/lib/";
  EXPECT_TRUE(testing::WriteArchive(at.string(), testing::ArchiveFormat::kTarGz,
                                    {{testing::ArchiveEntry::Kind::kSymlink, lib + "libonnxruntime.so", "libonnxruntime.so.1"},
                                     {testing::ArchiveEntry::Kind::kSymlink, lib + "libonnxruntime.so.1", "libonnxruntime.so.1.24.4"},
                                     {testing::ArchiveEntry::Kind::kFile, lib + "libonnxruntime.so.1.24.4", library}}));
  // Returns the archive's bytes, so that a test can serve and hash exactly the same content. A
  // failed read gives an empty string.
  return base::ReadFile(at.string()).value_or("");
}

TEST_F(Download, RuntimeArchiveIsCheckedBeforeExtraction) {
  const fs::path tmp = dir_ / "tmp";
  fs::create_directories(tmp);
  // Sends temporary files to an empty folder of the test's own, so that finding it empty
  // afterwards proves the downloaded archive was removed.
  ScopedEnv tmpdir("TMPDIR", tmp.string());
  const std::string good = runtimeArchive(dir_ / "good.tgz", "LIBRARY");
  const std::string bad = runtimeArchive(dir_ / "bad.tgz", "TAMPERED");
  src_.RuntimeUrl = src_.WebRoot + "ms/ort/releases/download/v1.24.4/onnxruntime-linux-x64-1.24.4.tgz";
  src_.RuntimeEntry = "onnxruntime-linux-x64-1.24.4/lib/libonnxruntime.so";
  // The digest covers the whole archive, not the library inside it.
  src_.RuntimeSha256 = base::Sha256Hex(good);
  // The first proxy serves a well-formed archive with the same entries, so the digest is what
  // tells it from the good one.
  server_.Route("/p1/" + src_.RuntimeUrl, Answer::Text(bad));
  server_.Route("/p2/" + src_.RuntimeUrl, Answer::Text(good));

  const fs::path assets = dir_ / "assets";
  fs::create_directories(assets);
  auto st = downloadAndExtractORT(assets.string(), src_);
  ASSERT_TRUE(st.ok()) << st.error().Message();
  const fs::path lib = assets / kRuntimeFile;
  EXPECT_EQ(base::ReadFile(lib.string()).value_or(""), "LIBRARY");
  EXPECT_EQ(fs::status(lib).permissions() & fs::perms::all, fs::perms(0755));
  // The tampered archive was not used; the good one ended the list.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/p1/" + src_.RuntimeUrl, "/p2/" + src_.RuntimeUrl}));
  EXPECT_TRUE(fs::is_empty(tmp));  // the temporary archive is gone

  // Without a pinned digest nothing is fetched at all.
  src_.RuntimeSha256.clear();
  // With the library gone, a success could not be explained by the copy extracted earlier.
  fs::remove(lib);
  EXPECT_FALSE(downloadAndExtractORT(assets.string(), src_).ok());
  // Still the two requests from before: the refusal comes ahead of any fetch.
  EXPECT_EQ(paths().size(), 2u);
}

TEST_F(Download, EnsureAssetsFetchesWhatIsMissingAndMarksReady) {
  // With mirrors off each file has a single candidate, which keeps the request log short and makes
  // one 404 enough to fail a step.
  ScopedEnv direct("MIVRA_DISABLE_GH_MIRROR", "1");
  const std::string archive = runtimeArchive(dir_ / "rt.tgz", "LIBRARY");
  src_.RuntimeUrl = src_.WebRoot + "rt.tgz";
  src_.RuntimeEntry = "onnxruntime-linux-x64-1.24.4/lib/libonnxruntime.so";
  src_.RuntimeSha256 = base::Sha256Hex(archive);
  src_.DetUrl = src_.WebRoot + "det.onnx";
  src_.RecUrl = src_.WebRoot + "rec.onnx";
  src_.DictUrl = src_.RawRoot + "o/r/main/dict.txt";
  server_.Route("/web/rt.tgz", Answer::Text(archive));
  // The queued answer is used once, before the standing route: the first request for the model
  // gets 404 and the second gets DET.
  server_.Enqueue("/web/det.onnx", Answer::Text("missing", 404));
  server_.Route("/web/det.onnx", Answer::Text("DET"));
  server_.Route("/web/rec.onnx", Answer::Text("REC"));
  server_.Route("/raw/o/r/main/dict.txt", Answer::Text("甲\n"));

  // Neither folder exists yet, so EnsureAssets has to create the parent as well.
  const fs::path assets = dir_ / "a" / "ocr";
  auto first = EnsureAssets(assets.string(), src_);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().Message(), "下载 det 模型失败: 所有镜像都失败,最后错误: HTTP 404: " + src_.DetUrl);
  EXPECT_EQ(fs::status(assets).permissions() & fs::perms::all, fs::perms(0700));
  // The runtime is already in place here, but an incomplete set must not count as ready.
  EXPECT_FALSE(isReady(assets.string()));

  auto second = EnsureAssets(assets.string(), src_);
  ASSERT_TRUE(second.ok()) << second.error().Message();
  // The runtime fetched by the failed call is kept, not fetched again.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/web/rt.tgz", "/web/det.onnx", "/web/det.onnx", "/web/rec.onnx",
                                                "/raw/o/r/main/dict.txt"}));
  EXPECT_EQ(base::ReadFile((assets / ".ready").string()).value_or(""), "ok");
  EXPECT_EQ(base::ReadFile((assets / kRecFile).string()).value_or(""), "REC");

  // Ready means ready: a deleted model is not noticed here.
  fs::remove(assets / kDetFile);
  EXPECT_TRUE(EnsureAssets(assets.string(), src_).ok());
  // The count stays at five because the marker alone decides, even with the model file removed.
  EXPECT_EQ(paths().size(), 5u);
}

}  // namespace
}  // namespace mivra::ocr
