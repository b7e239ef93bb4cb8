#pragma once
// The release check: at each start of the interactive session a background
// command asks the release repository's code host for its latest release,
// caches the answer in the preferences for six hours, and the event loop
// shows a notice when that release is newer than the running version.
//
// Threads: checkForUpgrade (and the command that wraps it) runs on a
// background thread and touches shared state only through the preferences
// store's lock; applyUpgradeCheck runs on the event-loop thread. The version
// helpers are pure.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "term/cmd.h"
#include "tui/meta.h"
#include "tui/release_repo.h"

namespace mivra::tui {

// The background command's result message. Err set: the fetch failed and the
// two texts are empty. Otherwise they come from the release or the cache.
struct upgradeCheckResult {
  std::string LatestVersion;  // without a leading "v"
  std::string URL;            // the release's web page
  std::optional<base::Error> Err;
};

// A version text cut into its dot-separated numbers and the suffix after the
// first "-" or "+" (empty when there is none). A piece that is not a decimal
// integer counts as 0.
struct VersionSplit {
  std::vector<int64_t> Parts;
  std::string Suffix;
};
VersionSplit splitVersion(std::string_view version);

// True when candidate is newer than running: the first three numbers decide,
// then a release beats a suffixed build of the same numbers, then the
// suffixes compare byte-wise. Never true for an empty text or a "dev" build.
bool versionNewer(std::string_view candidate, std::string_view running);

// One release as the code host describes it; control sequences already stripped.
struct LatestRelease {
  std::string Version;  // tag_name without one leading lowercase "v"
  std::string URL;
};

// GET the latest release under a 3 s limit for the whole exchange, reading
// at most 64 KiB of the answer. Any status but 200 is the error
// "github api status N" / "gitee api status N".
base::Result<LatestRelease> fetchLatestReleaseGitHub(const base::Context& ctx, const ReleaseRepo& repo);
// Gitee's answer carries no page address: it is built from the tag as received.
base::Result<LatestRelease> fetchLatestReleaseGitee(const base::Context& ctx, const ReleaseRepo& repo);
// The host chosen by source ("gitee"; anything else is GitHub).
base::Result<LatestRelease> fetchLatestRelease(const base::Context& ctx, std::string_view source,
                                               const ReleaseRepo& repo);

using ReleaseFetch = std::function<base::Result<LatestRelease>()>;
using WallClockFn = std::function<std::chrono::system_clock::time_point()>;

// The whole check against a preferences store, with the fetch and the clock
// supplied. The cache answers only while it says that a newer version exists
// and is at most six hours old; a failed fetch leaves the cache alone.
upgradeCheckResult checkForUpgrade(std::string_view running, MetaStore& store, const ReleaseFetch& fetch,
                                   const WallClockFn& now);
// The same with the user's preferences, the chosen host and the system clock.
upgradeCheckResult checkForUpgrade(std::string_view running);

// A command that runs checkForUpgrade(version) on its own thread and delivers
// its upgradeCheckResult.
term::Cmd checkForUpgradeCmd(std::string version);

// What the event loop records from a result.
struct UpgradeStatus {
  std::string LatestVersion;
  std::string URL;
  bool Available = false;  // newer than the running version
  std::string Notice;      // the system line to add; "" when not newer
};
// nullopt for a failed check or an empty version: those change nothing.
std::optional<UpgradeStatus> applyUpgradeCheck(const upgradeCheckResult& result, std::string_view running);

// The notice line in the current language ("dev" stands for an empty running version).
std::string upgradeNotice(std::string_view running, std::string_view latest);

}  // namespace mivra::tui
