// Asking a code host for the latest release of the release repository.

#include <nlohmann/json.hpp>

#include "base/http_client.h"
#include "base/json_read.h"
#include "term/ansi.h"
#include "tui/release_check.h"

namespace mivra::tui {

namespace {

constexpr auto kFetchTimeLimit = std::chrono::seconds(3);
constexpr int64_t kReleaseBodyCap = 65536;

struct ReleaseDoc {
  std::string tag;
  std::string htmlURL;
};

// Gitee's answer is read for its tag alone.
enum class PageField { kRead, kIgnore };

std::string repoPath(const ReleaseRepo& repo) { return "/" + repo.Owner + "/" + repo.Name; }

// A longer answer is cut at the cap, which then fails to decode.
base::Result<ReleaseDoc> getRelease(const base::Context& ctx, const std::string& url, std::string_view accept,
                                    std::string_view host, PageField page) {
  base::HttpRequest req;
  req.url = url;
  req.headers.Add("Accept", std::string(accept));
  req.headers.Add("User-Agent", "mivra-upgrade-check");
  req.time_limit = kFetchTimeLimit;
  req.max_body_bytes = kReleaseBodyCap;
  req.body_cap = base::BodyCap::kCut;
  base::HttpResponse resp = MIVRA_TRY(base::DoHttp(ctx, req));
  if (resp.status != 200) return base::Error(std::string(host) + " api status " + std::to_string(resp.status));

  MIVRA_TRY(base::CheckJsonNoNul(resp.body));
  const nlohmann::json doc = nlohmann::json::parse(base::ReplaceInvalidJsonText(resp.body), nullptr, false);
  if (doc.is_discarded()) return base::Error("decode release: invalid JSON");
  ReleaseDoc out;
  if (doc.is_null()) return out;
  if (!doc.is_object() || !base::ReadJsonText(doc, "tag_name", out.tag) ||
      (page == PageField::kRead && !base::ReadJsonText(doc, "html_url", out.htmlURL))) {
    return base::Error("decode release: value of the wrong type");
  }
  // Both texts reach the screen and the preferences file.
  out.tag = term::Strip(out.tag);
  out.htmlURL = term::Strip(out.htmlURL);
  return out;
}

std::string versionOfTag(std::string_view tag) {
  if (!tag.empty() && tag.front() == 'v') tag.remove_prefix(1);
  return std::string(tag);
}

}  // namespace

base::Result<LatestRelease> fetchLatestReleaseGitHub(const base::Context& ctx, const ReleaseRepo& repo) {
  const std::string url = repo.GitHubAPI + "/repos" + repoPath(repo) + "/releases/latest";
  ReleaseDoc doc = MIVRA_TRY(getRelease(ctx, url, "application/vnd.github+json", "github", PageField::kRead));
  return LatestRelease{versionOfTag(doc.tag), std::move(doc.htmlURL)};
}

base::Result<LatestRelease> fetchLatestReleaseGitee(const base::Context& ctx, const ReleaseRepo& repo) {
  const std::string url = repo.Gitee + "/api/v5/repos" + repoPath(repo) + "/releases/latest";
  ReleaseDoc doc = MIVRA_TRY(getRelease(ctx, url, "application/json", "gitee", PageField::kIgnore));
  return LatestRelease{versionOfTag(doc.tag), repo.Gitee + repoPath(repo) + "/releases/tag/" + doc.tag};
}

base::Result<LatestRelease> fetchLatestRelease(const base::Context& ctx, std::string_view source,
                                               const ReleaseRepo& repo) {
  return source == "gitee" ? fetchLatestReleaseGitee(ctx, repo) : fetchLatestReleaseGitHub(ctx, repo);
}

}  // namespace mivra::tui
