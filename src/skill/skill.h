#pragma once
// Skills: directories holding a SKILL.md (YAML front matter with a name and a
// one-line description, then Markdown instructions for the model), found in
// the workspace, in the user's directories and among the built-in skills
// compiled into the program.
//
// A Loader is built once and then only read: List runs on the event-loop
// thread and Load on agent worker threads at the same time. Nothing is
// cached; every call reads the file system afresh.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mivra::skill {

inline constexpr std::string_view kScopeBuiltin = "builtin";
inline constexpr std::string_view kScopeGlobal = "global";
inline constexpr std::string_view kScopeWorkspace = "workspace";

struct Skill {
  std::string Name;
  std::string Description;
  std::string Scope;  // set by the reader, never taken from the file
  std::string Path;   // the file's path, or "embed:skills/<dir>/SKILL.md"
  std::string Body;   // the Markdown after the front matter, unchanged

  bool operator==(const Skill&) const = default;
};

struct Metadata {
  std::string Name;
  std::string Description;
  std::string Scope;
  std::string Path;

  bool operator==(const Metadata&) const = default;
};

// The directory a listed skill lives in, by its last element: listings show
// front-matter names, while everything that acts on a skill on disk (load,
// delete) must act on its directory.
std::string FolderName(const Metadata& m);

// The skill name rule ^[a-zA-Z0-9._-]{1,64}$, used wherever a skill name
// becomes a directory name.
bool ValidName(std::string_view name);

class Loader {
 public:
  std::vector<std::string> WorkspaceDirs;  // searched first by Load, merged last by List
  std::vector<std::string> GlobalDirs;     // the user's directories, in a fixed order

  // GlobalDirs followed by WorkspaceDirs.
  std::vector<std::string> AllDirs() const;

  // Built-ins, then each global directory, then each workspace directory; a
  // later entry of the same name replaces an earlier one. Sorted by name.
  // Unreadable entries are skipped; never fails.
  std::vector<Metadata> List() const;

  // The skill in the first workspace directory, else the first global
  // directory, that has <dir>/<name>/SKILL.md, else the skill that List shows
  // under that name (a directory whose front matter names it otherwise),
  // else the built-in of that name. A name that is not a single path element (a slash or backslash,
  // "." or "..") searches no directory. A SKILL.md leading out of its skill
  // directory through a symbolic link is refused here and left out by List.
  base::Result<Skill> Load(std::string_view name) const;

 private:
  friend Loader New(std::vector<std::string>, std::vector<std::string>, std::vector<Skill>);
  std::vector<Skill> builtins_;
};

// A Loader over the given directories and the built-in skills.
Loader New(std::vector<std::string> workspaceDirs, std::vector<std::string> globalDirs);
// The same with another set of built-ins.
Loader New(std::vector<std::string> workspaceDirs, std::vector<std::string> globalDirs, std::vector<Skill> builtins);

// The directory names of the built-in tree.
std::set<std::string> BuiltinNames();

// Every built-in skill parsed, sorted by name; ones that fail to parse are
// left out.
std::vector<Skill> BuiltinSkills();

// Removes the copies of the built-in skills that earlier versions extracted
// into <home>/.mivra/skills, when their marker file is there. Errors are
// ignored. Removes a user's own skill of such a name too.
void CleanupExtractedBuiltins(std::string_view home);

// The catalogue for the system prompt: one line "- <name>: <description>\n"
// per listed skill; empty without a loader or skills.
std::string buildSkillCatalog(const Loader* loader);

}  // namespace mivra::skill
