/*
 * Wraps a skill loader in the callable that LoadSkill runs; the closure shares ownership, so the
 * loader lives as long as the handle.
 */
#include "tools/skill_loader.h"

#include "tools/service_tools.h"

namespace mivra::tools {

void SetSkillLoader(std::shared_ptr<const skill::Loader> loader) {
  if (!loader) {
    // LoadSkill tests for an empty function; a closure around null would pass that test and then
    // be dereferenced.
    SetSkillLoad(nullptr);
    return;
  }
  SetSkillLoad([loader = std::move(loader)](std::string_view name) -> base::Result<SkillText> {
    auto s = loader->Load(name);
    if (!s.ok()) return s.error();
    return SkillText{s->Name, s->Description, s->Scope, s->Body};
  });
}

}  // namespace mivra::tools
