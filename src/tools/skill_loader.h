#pragma once
// Publishes a skill loader to the LoadSkill tool.

#include <memory>

#include "skill/skill.h"

namespace mivra::tools {

// LoadSkill reads through loader from now on; null unsets it. The loader is
// shared with the tool layer and only read from then on (agent threads).
void SetSkillLoader(std::shared_ptr<const skill::Loader> loader);

}  // namespace mivra::tools
