/*
 * Decides whether a newer release exists, asking the network only when the saved answer is no
 * longer enough. The background part reads the preferences, fetches if needed, saves a successful
 * answer and returns it as a result. The event loop then turns that result into a status and a
 * notice. Both parts use the same version comparison: the first to judge the saved answer, the
 * second to decide whether to notify.
 */
#include "tui/release_check.h"
#include "tui/session_text.h"

#include <charconv>

#include "tui/texts.h"

namespace mivra::tui {

namespace {

constexpr auto kCacheLifetime = std::chrono::seconds(21600);

int64_t decimalOrZero(std::string_view piece) {
  int64_t value = 0;
  const char* end = piece.data() + piece.size();
  auto [ptr, ec] = std::from_chars(piece.data(), end, value);
  // The whole piece must be consumed: "12a" stops after 12 and counts as 0, as does a number too
  // large for 64 bits.
  return ec == std::errc() && ptr == end ? value : 0;
}

int64_t partAt(const VersionSplit& v, size_t i) { return i < v.Parts.size() ? v.Parts[i] : 0; }

bool needsFetch(const meta& m, std::string_view running, std::chrono::system_clock::time_point now) {
  if (!m.UpgradeCheckedAt) return true;
  if (now - *m.UpgradeCheckedAt > kCacheLifetime) return true;
  // A saved version that is not newer than the running one never suppresses a fetch, so after an
  // upgrade the next check asks again even within the lifetime.
  return !versionNewer(m.LatestVersion, running);
}

}  // namespace

VersionSplit splitVersion(std::string_view version) {
  VersionSplit out;
  std::string_view numbers = version;
  // The cut comes before the split at dots, so dots in the suffix make no numbers: "1.2.3-rc.1"
  // gives 1, 2, 3 and "rc.1".
  if (const size_t cut = version.find_first_of("-+"); cut != std::string_view::npos) {
    numbers = version.substr(0, cut);
    out.Suffix = std::string(version.substr(cut + 1));
  }
  size_t start = 0;
  while (true) {
    const size_t dot = numbers.find('.', start);
    out.Parts.push_back(decimalOrZero(numbers.substr(start, dot == std::string_view::npos ? dot : dot - start)));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

bool versionNewer(std::string_view candidate, std::string_view running) {
  if (candidate.empty() || running.empty() || running == "dev") return false;
  const VersionSplit a = splitVersion(candidate);
  const VersionSplit b = splitVersion(running);
  for (size_t i = 0; i < 3; ++i) {
    // Compared as numbers, so 1.10.0 is newer than 1.9.3. Missing parts are 0, which makes 1.2
    // equal to 1.2.0.
    if (partAt(a, i) != partAt(b, i)) return partAt(a, i) > partAt(b, i);
  }
  // With equal numbers, 1.2.0 is newer than 1.2.0-rc.1.
  if (a.Suffix.empty() != b.Suffix.empty()) return a.Suffix.empty();
  return a.Suffix > b.Suffix;
}

upgradeCheckResult checkForUpgrade(std::string_view running, MetaStore& store, const ReleaseFetch& fetch,
                                   const WallClockFn& now) {
  const meta cached = store.Get();
  // Read once, before the fetch, so the saved time marks the start of the check and not the
  // arrival of the answer.
  const auto at = now();
  if (!needsFetch(cached, running, at)) return {cached.LatestVersion, cached.UpgradeURL, std::nullopt};
  auto release = fetch();
  if (!release.ok()) return {"", "", release.error()};
  store.Update([&](meta& m) {
    m.UpgradeCheckedAt = at;
    m.LatestVersion = release->Version;
    m.UpgradeURL = release->URL;
  });
  return {release->Version, release->URL, std::nullopt};
}

upgradeCheckResult checkForUpgrade(std::string_view running) {
  const ReleaseRepo repo = releaseRepo();
  const std::string source = upgradeSource();
  // The lambda borrows source and repo by reference, which works because the fetch runs before
  // this call returns.
  return checkForUpgrade(
      running, metaStore(), [&] { return fetchLatestRelease(base::Context::Background(), source, repo); },
      [] { return std::chrono::system_clock::now(); });
}

term::Cmd checkForUpgradeCmd(std::string version) {
  // The command owns its version text, as it runs after this function has returned.
  return term::Cmd([version = std::move(version)]() -> term::Msg { return checkForUpgrade(version); });
}

std::optional<UpgradeStatus> applyUpgradeCheck(const upgradeCheckResult& result, std::string_view running) {
  if (result.Err || result.LatestVersion.empty()) return std::nullopt;
  UpgradeStatus status{result.LatestVersion, result.URL, versionNewer(result.LatestVersion, running), ""};
  if (status.Available) status.Notice = upgradeNotice(running, result.LatestVersion);
  return status;
}

std::string upgradeNotice(std::string_view running, std::string_view latest) {
  return fillText(T("upgrade.available"), {running.empty() ? "dev" : running, latest, "mivra upgrade"});
}

}  // namespace mivra::tui
