/*
 * Runs the self-upgrade as a straight chain: fetch script and signature into memory, verify, save
 * to a temporary directory, execute. RunUpgrade drives it, and each step that fails returns its
 * error at once, so the later ones are not reached. The source name is consulted twice, for the
 * download URL and for the installer's environment, and both must agree on the host.
 */
#include "tui/upgrade.h"

#include <chrono>

#include "base/crypto.h"
#include "base/files.h"
#include "base/http_client.h"
#include "platform/installer.h"

namespace mivra::tui {

namespace {

constexpr int64_t kScriptCap = 1 << 20;
constexpr int64_t kSignatureCap = 4096;

std::vector<std::string> installerEnv(std::string_view source) {
  // Any other source adds no variable, matching installerURL, which falls back to the GitHub form.
  if (source == "gitee") return {"SOURCE=gitee"};
  return {};
}

base::Result<std::string> download(const std::string& url, int64_t cap) {
  base::HttpRequest req;
  req.url = url;
  req.headers.Add("User-Agent", "mivra-upgrade");
  req.connect_timeout = std::chrono::seconds(15);
  req.idle_timeout = std::chrono::seconds(30);
  req.time_limit = std::chrono::minutes(2);
  req.max_body_bytes = cap;
  base::HttpResponse resp = MIVRA_TRY(base::DoHttp(base::Context::Background(), req));
  // Without this an error page's body would be returned as if it were the file.
  if (resp.status != 200) return base::Error("http status " + std::to_string(resp.status));
  return std::move(resp.body);
}

// Each file is fetched once; what is checked is what gets written and run.
base::Result<std::string> verifiedInstaller(const std::string& url) {
  // Taken first, so a key error ends the upgrade before any network traffic.
  const std::string key = MIVRA_TRY(upgradePublicKey());
  std::string script = MIVRA_TRY_CTX("download install.sh", download(url, kScriptCap));
  const std::string signature = MIVRA_TRY_CTX("download install.sh.sig", download(url + ".sig", kSignatureCap));
  MIVRA_TRY_CTX("verify install.sh", base::VerifyEd25519(key, script, signature));
  return script;
}

}  // namespace

std::string installerURL(std::string_view source, const ReleaseRepo& repo) {
  const std::string path = "/" + repo.Owner + "/" + repo.Name;
  if (source == "gitee") return repo.Gitee + path + "/raw/main/scripts/install.sh";
  return repo.GitHubRaw + path + "/main/scripts/install.sh";
}

std::string upgradeCommand(std::string_view source, std::string_view scriptPath) {
  return platform::InstallerCommandLine(scriptPath, installerEnv(source));
}

base::Status RunUpgrade(const UpgradeSettings& settings, std::FILE* out) {
  // Private (0700) and removed with everything in it when the upgrade ends.
  base::TempDir dir = MIVRA_TRY(base::TempDir::Create("mivra-upgrade-"));
  const std::string scriptPath = dir.Sub("install.sh");
  // Flushed now because the two downloads below may take up to two minutes each.
  std::fprintf(out, "→ %s\n\n", upgradeCommand(settings.Source, scriptPath).c_str());
  std::fflush(out);

  const std::string script = MIVRA_TRY(verifiedInstaller(installerURL(settings.Source, settings.Repo)));
  MIVRA_TRY_CTX("save install.sh", base::WriteFile(scriptPath, script, 0600));
  // dir outlives this call, so the script stays on disk until RunInstaller returns.
  return platform::RunInstaller(scriptPath, installerEnv(settings.Source));
}

base::Status RunUpgrade() { return RunUpgrade(UpgradeSettings{upgradeSource(), releaseRepo()}, stdout); }

}  // namespace mivra::tui
