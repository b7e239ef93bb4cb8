/*
 * Serves the skills embedded in the program and removes extracted copies from the user's skill
 * directory. The set of names comes from the paths of the embedded files, while the full skills
 * are decoded from a separate embedded table. The cleanup works on the disk alone and does nothing
 * unless one of two marker files is there.
 */
#include <algorithm>
#include <array>
#include <cstdint>

#include "base/embed.h"
#include "base/files.h"
#include "base/paths.h"
#include "embed/builtin_skill_table.h"
#include "embed/builtin_skills.h"
#include "skill/skill.h"

namespace mivra::skill {

namespace {

constexpr std::string_view kTreePrefix = "skills/";

// Names earlier versions extracted into the user's skill directory: the
// built-ins and one retired name.
constexpr std::array<std::string_view, 18> kExtractedNames = {
    "brainstorming",
    "creating-workflows",
    "dispatching-parallel-agents",
    "executing-plans",
    "finishing-a-development-branch",
    "frontend-design",
    "velmaris-guidelines",
    "openspec",
    "receiving-code-review",
    "requesting-code-review",
    "subagent-driven-development",
    "superpowers",
    "systematic-debugging",
    "test-driven-development",
    "using-git-worktrees",
    "verification-before-completion",
    "writing-plans",
    "using-superpowers",
};

}  // namespace

std::set<std::string> BuiltinNames() {
  std::set<std::string> names;
  for (const auto& f : embed::builtin_skills()) {
    if (!f.name.starts_with(kTreePrefix)) continue;
    const std::string_view rest = f.name.substr(kTreePrefix.size());
    const size_t slash = rest.find('/');
    // "skills/openspec/SKILL.md" leaves "openspec/SKILL.md" with the slash at 8, which gives
    // "openspec". A file directly under skills/ has no slash left and is skipped; several files of
    // one skill fold into one name in the set.
    if (slash != std::string_view::npos && slash > 0) names.emplace(rest.substr(0, slash));
  }
  return names;
}

std::vector<Skill> BuiltinSkills() {
  // Parsed when the program was built (scripts/builtin_skills_gen.cpp).
  std::string_view table = embed::builtin_skill_table().front().data;
  // Takes the next field off the front of table: a length of 4 bytes, lowest first, then that many
  // bytes. Length bytes 3, 1, 0, 0 mean 3 + 256 = 259, so the view moves on by 263.
  auto field = [&table] {
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<unsigned char>(table[i])) << (8 * i);
    std::string value(table.substr(4, n));
    table.remove_prefix(4 + n);
    return value;
  };
  std::vector<Skill> out;
  // Each call of field moves past what it read, so the order directory, name, description, body
  // must match the table's. Fewer than 4 bytes cannot hold a length and end the loop.
  while (table.size() >= 4) {
    const std::string dir = field();
    Skill s;
    s.Name = field();
    s.Description = field();
    s.Body = field();
    if (s.Name.empty()) s.Name = dir;
    s.Scope = std::string(kScopeBuiltin);
    s.Path = "embed:" + std::string(kTreePrefix) + dir + "/SKILL.md";
    out.push_back(std::move(s));
  }
  // Stable, so skills with equal names keep their order in the table.
  std::stable_sort(out.begin(), out.end(), [](const Skill& a, const Skill& b) { return a.Name < b.Name; });
  return out;
}

void CleanupExtractedBuiltins(std::string_view home) {
  if (home.empty()) return;
  const std::string dir = base::paths::Join({home, ".mivra", "skills"});
  const std::string manifest = base::paths::Join({dir, ".builtin_manifest"});
  const std::string version = base::paths::Join({dir, ".builtin_version"});
  // The markers are removed after the folders, so a run cut short finds them again and repeats the
  // work. Once they are gone, later calls stop here and leave alone a skill the user has since
  // installed under one of the listed names.
  if (!base::Exists(manifest) && !base::Exists(version)) return;
  for (std::string_view name : kExtractedNames) {
    if (ValidName(name)) (void)base::RemoveAll(base::paths::Join({dir, name}));
  }
  (void)base::RemoveAll(manifest);
  (void)base::RemoveAll(version);
}

}  // namespace mivra::skill
