#pragma once
// The workflow store: finds, lists, loads and saves workflow scripts (ES
// modules in the project's and the user's workflow directories). It never
// evaluates a script; what the progress display needs before a run (the
// description, the declared phases, the expected steps) is scanned from the
// source text. A Loader is immutable and reads the file system afresh on
// every call, so threads may share it.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace mivra::workflow {

struct Metadata {
  std::string Name;  // file name without its extension
  std::string Description;
  std::string Scope;  // "project" or "global"
  std::string Path;
};

struct ExpectedStep {
  std::string Phase;  // phase mark in force where the step is written; "" before any
  std::string Label;
  std::string Model;  // "" when the options name none
  bool operator==(const ExpectedStep&) const = default;
};

struct Script {
  std::string Name;  // the trimmed requested name
  std::string Description;
  std::string Path;
  std::string Scope;
  std::string Source;
  std::vector<std::string> Phases;  // declared phase titles
  std::vector<ExpectedStep> Steps;

  // The module name the runtime evaluates the source under.
  std::string fileName() const { return Name.empty() ? "workflow.mjs" : Name + ".mjs"; }
};

struct Dirs {
  std::vector<std::string> Project;
  std::vector<std::string> Global;
};

// Project directories under workspace, global ones under home; an empty
// argument gives no directories of its kind.
Dirs DefaultDirs(std::string_view workspace, std::string_view home);

class Loader {
 public:
  Loader(std::vector<std::string> projectDirs, std::vector<std::string> globalDirs)
      : projectDirs_(std::move(projectDirs)), globalDirs_(std::move(globalDirs)) {}

  // Global directories first, then the project ones.
  std::vector<std::string> AllDirs() const;
  // One entry per name, sorted by name; a project workflow hides a global
  // one and a later directory of one kind wins. Never fails.
  std::vector<Metadata> List() const;
  // The first readable file: project directories first, ".mjs" before ".js".
  base::Result<Script> Load(std::string_view name) const;

 private:
  std::vector<std::string> projectDirs_;
  std::vector<std::string> globalDirs_;
};

Loader New(const Dirs& dirs);

// Writes source to dir/<name>.mjs and returns the path. Without overwrite an
// existing <name>.mjs or <name>.js in dir refuses the save.
enum class Overwrite { kNo, kYes };
base::Result<std::string> Save(const std::string& dir, const std::string& name, std::string_view source,
                               Overwrite overwrite);

// Source scans (pure).
std::string scanDescription(std::string_view source);
std::vector<std::string> parsePhaseTitles(std::string_view source);
std::vector<ExpectedStep> parseExpectedSteps(std::string_view source);
// Adds dir's workflows to byName under scope; an unreadable dir adds nothing.
void scanDir(const std::string& dir, const std::string& scope, std::map<std::string, Metadata>& byName);

// The name rule of loaded, saved and listed workflows.
bool validName(std::string_view name);

}  // namespace mivra::workflow
