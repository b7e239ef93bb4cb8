#pragma once
// Installing skills into <home>/.mivra/skills from a code-host repository
// (through git), from a local directory or from the registry's zip package;
// listing and deleting them. Failures carry the texts the skill dialogs and
// the web panel show as they are.
//
// Install and InstallFromSource run on callers' background threads and hold
// one process-wide lock for their whole run; InstalledList and Delete take no
// lock and may run on the interactive thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "skill/registry.h"
#include "skill/skill.h"

namespace mivra::skill {

// The code host's web root; addresses under it (or its http form) install
// through git.
inline constexpr std::string_view kGitHubWebRoot = "https://github.com/";

// <home>/.mivra/skills.
base::Result<std::string> InstalledDir();

// The installed skills with scope "global", sorted by name.
base::Result<std::vector<Metadata>> InstalledList();

// The directory of the installed skill listed under name, whose front matter
// may name it otherwise; name itself when no installed skill is listed so.
std::string InstalledFolder(std::string_view name);

// Removes an installed skill's directory; only directories holding a SKILL.md
// are removed.
base::Status Delete(std::string_view name);

// Installs from a code-host address or a local path ("/", "~", "./", "../");
// returns the installed name.
base::Result<std::string> Install(std::string_view source);

// Installs the registry package ref from the source with that id; ctx carries
// the caller's deadline.
base::Result<std::string> InstallFromSource(const base::Context& ctx, std::string_view sourceID,
                                            std::string_view ref, const RegistrySettings& settings = {});

struct GitHubInstallURL {
  std::string CloneURL;  // <root>/<owner>/<repo>, always https
  std::optional<std::string> Branch;
  std::optional<std::string> SubDir;  // "/"-separated, relative to the repository
  std::string Name;
};

base::Result<GitHubInstallURL> parseGitHubInstallURL(std::string_view address);

}  // namespace mivra::skill
