#pragma once
// The self-upgrade mode (`mivra upgrade`): download the release repository's
// installer from the chosen code host's raw-file service, check it against
// its detached Ed25519 signature (install.sh.sig beside it) with the key
// built into the program, and run exactly the verified bytes. A failed
// download or check runs nothing. Called on the main thread of that mode.

#include <cstdio>
#include <string>
#include <string_view>

#include "base/result.h"
#include "tui/release_repo.h"

namespace mivra::tui {

// The installer on the main branch: on GitHub's raw host
// /{owner}/{name}/main/scripts/install.sh, on Gitee /{owner}/{name}/raw/main/scripts/install.sh.
std::string installerURL(std::string_view source, const ReleaseRepo& repo);

// The command line that runs the installer once it is saved at scriptPath, as printed.
std::string upgradeCommand(std::string_view source, std::string_view scriptPath);

struct UpgradeSettings {
  std::string Source;  // "github" or "gitee"
  ReleaseRepo Repo;
};

// Prints "→ <command>" and a blank line to out, downloads and verifies the
// installer, runs it, and returns its failure: a download, the signature
// check or an exit status other than 0.
base::Status RunUpgrade(const UpgradeSettings& settings, std::FILE* out);
// The same with the built-in settings and the user's choice of host, printing to standard output.
base::Status RunUpgrade();

}  // namespace mivra::tui
