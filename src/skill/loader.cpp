#include <algorithm>
#include <filesystem>
#include <map>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "skill/format.h"
#include "skill/skill.h"

namespace mivra::skill {

namespace fs = std::filesystem;

namespace {

// A name that can stand for one entry of a skill directory: a single path
// element, so neither separator (a backslash counts too) nor "." or "..". A
// NUL would cut the path short at the system call.
bool singleElement(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Whether skillDir/SKILL.md, with every symbolic link resolved, still lies
// inside skillDir, itself resolved: a skill directory may be a link (kept in
// a dotfiles tree, say), its file may not lead elsewhere. A file that cannot
// be resolved is let through: reading it then fails on its own.
bool staysInSkillDir(const std::string& skillDir, const std::string& file) {
  std::error_code ec;
  const fs::path target = fs::canonical(file, ec);
  if (ec) return true;
  const fs::path root = fs::canonical(skillDir, ec);
  if (ec) return false;
  return target.string().starts_with(root.string() + "/");
}

base::Error escapesError(const std::string& path) {
  return base::Error("read " + path + ": 符号链接指向技能目录之外,不予读取");
}

void scanDir(const std::string& dir, std::string_view scope, std::map<std::string, Metadata>& entries) {
  if (dir.empty()) return;
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (it->symlink_status(sec).type() == fs::file_type::directory) names.push_back(it->path().filename());
  }
  std::sort(names.begin(), names.end());
  for (const std::string& sub : names) {
    // Not offered when Load, which trims the name it is given, could never
    // find it under this name.
    if (!singleElement(sub) || base::TrimSpace(sub) != sub) continue;
    const std::string skillDir = base::paths::Join({dir, sub});
    const std::string path = base::paths::Join({skillDir, "SKILL.md"});
    if (!staysInSkillDir(skillDir, path)) continue;
    auto meta = readMeta(path);
    if (!meta.ok()) continue;
    const std::string key = meta->Name.empty() ? sub : meta->Name;
    entries[key] = Metadata{key, meta->Description, std::string(scope), path};
  }
}

}  // namespace

std::string FolderName(const Metadata& m) {
  std::string_view p = m.Path;
  if (size_t slash = p.rfind('/'); slash != std::string_view::npos) p = p.substr(0, slash);
  if (size_t slash = p.rfind('/'); slash != std::string_view::npos) p.remove_prefix(slash + 1);
  return std::string(p);
}

bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

Loader New(std::vector<std::string> workspaceDirs, std::vector<std::string> globalDirs) {
  return New(std::move(workspaceDirs), std::move(globalDirs), BuiltinSkills());
}

Loader New(std::vector<std::string> workspaceDirs, std::vector<std::string> globalDirs, std::vector<Skill> builtins) {
  Loader l;
  l.WorkspaceDirs = std::move(workspaceDirs);
  l.GlobalDirs = std::move(globalDirs);
  l.builtins_ = std::move(builtins);
  return l;
}

std::vector<std::string> Loader::AllDirs() const {
  std::vector<std::string> out = GlobalDirs;
  out.insert(out.end(), WorkspaceDirs.begin(), WorkspaceDirs.end());
  return out;
}

std::vector<Metadata> Loader::List() const {
  std::map<std::string, Metadata> entries;  // ordered by name, bytewise
  for (const Skill& b : builtins_) entries[b.Name] = Metadata{b.Name, b.Description, b.Scope, b.Path};
  for (const std::string& dir : GlobalDirs) scanDir(dir, kScopeGlobal, entries);
  for (const std::string& dir : WorkspaceDirs) scanDir(dir, kScopeWorkspace, entries);
  std::vector<Metadata> out;
  out.reserve(entries.size());
  for (auto& [name, meta] : entries) out.push_back(std::move(meta));
  return out;
}

base::Result<Skill> Loader::Load(std::string_view rawName) const {
  const std::string name(base::TrimSpace(rawName));
  if (name.empty()) return base::Error("skill name 不能为空");
  std::vector<std::string> tried;
  if (singleElement(name)) {
    const std::pair<const std::vector<std::string>*, std::string_view> sources[] = {
        {&WorkspaceDirs, kScopeWorkspace}, {&GlobalDirs, kScopeGlobal}};
    for (const auto& [dirs, scope] : sources) {
      for (const std::string& dir : *dirs) {
        const std::string skillDir = base::paths::Join({dir, name});
        std::string path = base::paths::Join({skillDir, "SKILL.md"});
        tried.push_back(path);
        if (!base::Exists(path)) continue;
        if (!staysInSkillDir(skillDir, path)) return escapesError(path);
        return readFull(path, scope);
      }
    }
  }
  // The catalogue offers front-matter names; a skill cloned or downloaded
  // under another folder name must load under the name it is offered by.
  for (const Metadata& m : List()) {
    if (m.Name == name && m.Scope != kScopeBuiltin) return readFull(m.Path, m.Scope);
  }
  for (const Skill& b : builtins_) {
    if (b.Name == name) return b;
  }
  return base::Error("skill " + base::Quote(name) + " 未找到 (tried: " + base::Join(tried, ", ") + ", builtins)");
}

std::string buildSkillCatalog(const Loader* loader) {
  if (loader == nullptr) return "";
  std::string out;
  for (const Metadata& m : loader->List()) {
    out += "- " + m.Name + ": " + (m.Description.empty() ? std::string("(无 description)") : m.Description) + "\n";
  }
  return out;
}

}  // namespace mivra::skill
