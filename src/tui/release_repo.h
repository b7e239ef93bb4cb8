#pragma once
// Where releases come from: the release repository (one owner and name on
// both code hosts), the hosts' addresses, the chosen host, and the key that
// signs the installer. Fixed when the program is built; the addresses, owner
// and name can be replaced through the environment so that tests can point
// them at a local server. Plain values; safe from any thread.

#include <string>
#include <string_view>

#include "base/result.h"

namespace mivra::tui {

struct ReleaseRepo {
  std::string Owner;
  std::string Name;
  std::string GitHubAPI;  // REST API base, "https://api.github.com"
  std::string GitHubRaw;  // raw-file host, "https://raw.githubusercontent.com"
  std::string Gitee;      // Gitee serves its API, release pages and raw files from one host
};

// The built-in values, each replaced by its environment variable when that is
// set and not empty: MIVRA_RELEASE_OWNER, MIVRA_RELEASE_REPO,
// MIVRA_GITHUB_API_URL, MIVRA_GITHUB_RAW_URL, MIVRA_GITEE_URL.
ReleaseRepo releaseRepo();

// "gitee" exactly when <home>/.mivra/.upgrade_source holds "gitee" (surrounding
// white space aside); "github" otherwise, also when home is empty.
std::string upgradeSource(std::string_view home);
// The same for the user's home directory.
std::string upgradeSource();

// The 32 raw bytes of the Ed25519 key that signs the installer. A build
// without a key (or with a malformed one) fails here, so nothing is run.
base::Result<std::string> upgradePublicKey();

}  // namespace mivra::tui
