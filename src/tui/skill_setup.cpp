/*
 * Builds one shared, read-only skill loader from two directory lists, the workspace's and the
 * user's. A list stays empty when its root path is empty, and both are moved into skill::New.
 */
#include "tui/skill_setup.h"

#include <vector>

#include "base/paths.h"

namespace mivra::tui {

std::shared_ptr<const skill::Loader> workspaceSkillLoader(const std::string& workspace, const std::string& home) {
  std::vector<std::string> wsDirs;
  if (!workspace.empty()) wsDirs.push_back(base::paths::Join({workspace, ".mivra/skills"}));
  std::vector<std::string> userDirs;
  if (!home.empty()) {
    for (const char* dir : {".agents/skills", ".claude/skills", ".mivra/skills"}) {
      userDirs.push_back(base::paths::Join({home, dir}));
    }
  }
  return std::make_shared<const skill::Loader>(skill::New(std::move(wsDirs), std::move(userDirs)));
}

}  // namespace mivra::tui
