#pragma once
// The skill loader both modes use: the workspace's skills and the user's,
// in the directories the system names.

#include <memory>
#include <string>

#include "skill/skill.h"

namespace mivra::tui {

// Skills of <workspace>/.mivra/skills and of the user's ~/.agents/skills,
// ~/.claude/skills and ~/.mivra/skills (none of the user's without a home).
std::shared_ptr<const skill::Loader> workspaceSkillLoader(const std::string& workspace, const std::string& home);

}  // namespace mivra::tui
