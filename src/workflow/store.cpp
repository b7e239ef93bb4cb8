/*
 * Maps workflow names to script files in two lists of directories, one global and one per project.
 * Listing collects entries in a map keyed by name, where a later write replaces an earlier one, so
 * the global directories are walked before the project ones. Loading goes the other way round and
 * stops at the first file it can read, then fills the script's fields by scanning its source.
 * Listing, loading and saving share one name rule, applied before a name becomes part of a path.
 */
#include "workflow/store.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include <re2/re2.h>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"

namespace mivra::workflow {
namespace {

// Load tries these in order, so ".mjs" must stay first. No file name ends with both, because
// "x.mjs" ends in "mjs", not ".js".
constexpr const char* kExtensions[] = {".mjs", ".js"};

const RE2& nameRule() {
  // No path separator is admitted, so a name joined to a directory stays a single path component.
  static const RE2* re = new RE2("^[a-zA-Z0-9._-]{1,64}$");
  return *re;
}

// Entry names of dir in byte order, directories left out; empty when the
// directory cannot be read.
std::vector<std::string> fileEntries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // stat follows links, so a link to a directory is left out too. An entry whose stat fails is
    // kept.
    if (::stat(base::paths::Join({dir, name}).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    names.push_back(std::move(name));
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Lets a listing go on past an unreadable file, which then appears with an empty description.
std::string orEmpty(base::Result<std::string> r) { return r.ok() ? std::move(r).value() : std::string(); }

}  // namespace

bool validName(std::string_view name) { return RE2::FullMatch(name, nameRule()); }

Dirs DefaultDirs(std::string_view workspace, std::string_view home) {
  Dirs d;
  if (!workspace.empty()) {
    d.Project = {base::paths::Join({workspace, ".claude", "workflows"}),
                 base::paths::Join({workspace, ".mivra", "workflows"})};
  }
  if (!home.empty()) {
    d.Global = {base::paths::Join({home, ".claude", "workflows"}), base::paths::Join({home, ".mivra", "workflows"})};
  }
  return d;
}

Loader New(const Dirs& dirs) { return Loader(dirs.Project, dirs.Global); }

std::vector<std::string> Loader::AllDirs() const {
  std::vector<std::string> all = globalDirs_;
  all.insert(all.end(), projectDirs_.begin(), projectDirs_.end());
  return all;
}

void scanDir(const std::string& dir, const std::string& scope, std::map<std::string, Metadata>& byName) {
  if (dir.empty()) return;
  for (const std::string& entry : fileEntries(dir)) {
    const char* ext = nullptr;
    for (const char* e : kExtensions) {
      if (std::string_view(entry).ends_with(e)) {
        ext = e;
        break;
      }
    }
    if (ext == nullptr) continue;
    std::string stem = entry.substr(0, entry.size() - std::string_view(ext).size());
    if (!validName(stem)) continue;
    std::string path = base::paths::Join({dir, entry});
    std::string description = scanDescription(orEmpty(base::ReadFile(path)));
    // Entries come in byte order, so "a.js" is stored before "a.mjs" and the latter replaces it,
    // matching Load's preference within one directory.
    byName[stem] = Metadata{stem, std::move(description), scope, std::move(path)};
  }
}

std::vector<Metadata> Loader::List() const {
  std::map<std::string, Metadata> byName;
  for (const std::string& dir : globalDirs_) scanDir(dir, "global", byName);
  for (const std::string& dir : projectDirs_) scanDir(dir, "project", byName);
  std::vector<Metadata> out;
  out.reserve(byName.size());
  // The map iterates in key order, which gives the sorted result without a separate sort.
  for (auto& [name, meta] : byName) out.push_back(std::move(meta));
  return out;
}

base::Result<Script> Loader::Load(std::string_view requested) const {
  const std::string name(base::TrimSpace(requested));
  if (name.empty()) return base::Error("workflow 名不能为空");
  // The rule is applied after trimming, so " build " loads as "build".
  if (!validName(name)) return base::Error("非法 workflow 名 " + base::Quote(name) + "(仅允许字母数字 . _ -)");
  std::vector<std::string> tried;
  const std::pair<const std::vector<std::string>*, const char*> kinds[] = {{&projectDirs_, "project"},
                                                                           {&globalDirs_, "global"}};
  for (const auto& [dirs, scope] : kinds) {
    for (const std::string& dir : *dirs) {
      for (const char* ext : kExtensions) {
        std::string path = base::paths::Join({dir, name + ext});
        tried.push_back(path);
        base::Result<std::string> source = base::ReadFile(path);
        // Any read failure moves on to the next candidate, not just a missing file. The path is
        // already in tried, so the final error names it.
        if (!source.ok()) continue;
        Script s;
        s.Name = name;
        s.Source = std::move(source).value();
        s.Description = scanDescription(s.Source);
        s.Path = std::move(path);
        s.Scope = scope;
        s.Phases = parsePhaseTitles(s.Source);
        s.Steps = parseExpectedSteps(s.Source);
        return s;
      }
    }
  }
  return base::Error("workflow " + base::Quote(name) + " 未找到 (tried: " + base::Join(tried, ", ") + ")");
}

base::Result<std::string> Save(const std::string& dir, const std::string& name, std::string_view source,
                               Overwrite overwrite) {
  if (!validName(name)) {
    return base::Error("非法 workflow 名 " + base::Quote(name) + "(仅允许字母数字 . _ -,kebab-case)");
  }
  if (base::Status st = base::MkdirAll(dir, 0755); !st.ok()) return base::Wrap("创建目录失败", st.error());
  if (overwrite == Overwrite::kNo) {
    // Both extensions are checked although ".mjs" is what gets written: a new "x.mjs" beside an
    // old "x.js" would hide it from Load.
    for (const char* ext : kExtensions) {
      struct stat st {};
      if (::stat(base::paths::Join({dir, name + ext}).c_str(), &st) == 0) {
        return base::Error("workflow " + base::Quote(name) + " 已存在(换个名字或先删)");
      }
    }
  }
  std::string path = base::paths::Join({dir, name + ".mjs"});
  // Through a temporary file: a failed write never leaves half a script.
  if (base::Status st = base::WriteFileAtomic(path, source, 0644); !st.ok()) {
    return base::Wrap("写入失败", st.error());
  }
  return path;
}

}  // namespace mivra::workflow
