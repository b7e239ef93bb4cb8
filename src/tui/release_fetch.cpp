// Asking a code host for the latest release of the release repository.

#include <nlohmann/json.hpp>

#include "base/http_client.h"
#include "base/json_read.h"
#include "base/text.h"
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

// "1.2.3", "v1.2", "1.2.3-rc.1": one to four dotted numbers after an optional
// "v" or "V", and an optional suffix of letters, digits, ".", "-" and "+".
bool plainVersionTag(std::string_view tag) {
  constexpr size_t kLongest = 64;
  if (tag.size() > kLongest) return false;
  if (tag.starts_with("v") || tag.starts_with("V")) tag.remove_prefix(1);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  int numbers = 0;
  size_t i = 0;
  for (;;) {
    const size_t start = i;
    while (i < tag.size() && digit(tag[i])) i++;
    if (i == start || ++numbers > 4) return false;
    if (i == tag.size() || tag[i] != '.') break;
    i++;
  }
  if (i == tag.size()) return true;
  if (tag[i] != '-' && tag[i] != '+') return false;
  if (++i == tag.size()) return false;
  for (; i < tag.size(); i++) {
    const char c = tag[i];
    if (!digit(c) && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '.' && c != '-' && c != '+') return false;
  }
  return true;
}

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

  MIVRA_TRY(base::CheckOutsideJson(resp.body));
  const nlohmann::json doc = nlohmann::json::parse(base::ReplaceInvalidJsonText(resp.body), nullptr, false);
  if (doc.is_discarded()) return base::Error("decode release: invalid JSON");
  ReleaseDoc out;
  if (doc.is_null()) return out;
  if (!doc.is_object() || !base::ReadJsonText(doc, "tag_name", out.tag) ||
      (page == PageField::kRead && !base::ReadJsonText(doc, "html_url", out.htmlURL))) {
    return base::Error("decode release: value of the wrong type");
  }
  // Both texts reach the screen and the preferences file; the tag also a
  // web address, so it must be a plain version and nothing else.
  out.tag = term::Strip(out.tag);
  if (!out.tag.empty() && !plainVersionTag(out.tag)) {
    return base::Error("decode release: tag is not a version: " + base::Quote(out.tag));
  }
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
