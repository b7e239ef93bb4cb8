#pragma once
// Installing skills into <home>/.mivra/skills from a local directory; listing
// and deleting them. Failures carry the texts the skill dialogs and
// the web panel show as they are.
//
// Install runs on callers' background threads and holds one process-wide
// lock for its whole run; InstalledList and Delete take no
// lock and may run on the interactive thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "skill/skill.h"

namespace mivra::skill {

// <home>/.mivra/skills.
base::Result<std::string> InstalledDir();

// The installed skills with scope "global", sorted by name.
base::Result<std::vector<Metadata>> InstalledList();

// Removes an installed skill's directory; only directories holding a SKILL.md
// are removed.
base::Status Delete(std::string_view name);

// Installs from a local path ("/", "~", "./", "../"); returns the installed
// name.
base::Result<std::string> Install(std::string_view source);

}  // namespace mivra::skill
