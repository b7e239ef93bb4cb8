#pragma once
// The system prompt and the persistent memory files (AGENTS.md, global under
// ~/.mivra and per workspace) whose text rides in it.
//
// The preferences text is one process-wide value: RefreshPreferences (event
// loop) replaces it whole while BuildSystemPrompt (any thread) reads it.
// saveMemory is called by turn workers, one turn at a time.

#include <string>
#include <string_view>

#include "base/result.h"

namespace mivra::agent {

// Core prompt, skill catalogue, topic-tracking rule, preferences and
// checkpoint. Byte-for-byte equal for equal arguments and preferences text:
// the prompt-prefix cache hashes it.
std::string BuildSystemPrompt(std::string_view workspace, std::string_view skillCatalog, std::string_view checkpoint);

// The fixed core prompt with the workspace path; also a sub-agent's whole
// system prompt.
std::string coreSystemPrompt(std::string_view workspace);

// The current preferences text; empty until first loaded.
std::string currentPrefs();

// Reloads both memory files and replaces the preferences text.
void RefreshPreferences(std::string_view workspace);

// The preferences text built from the two files (home from $HOME).
std::string loadPreferences(std::string_view workspace);

struct MemoryFile {
  std::string path;
  std::string header;  // header line and blank line written when the program creates the file
};

// "project": the workspace's AGENTS.md; any other scope: ~/.mivra/AGENTS.md.
base::Result<MemoryFile> prefPath(std::string_view scope, std::string_view workspace);

// Appends "- <content>" to the scope's memory file unless an equal item is
// there already; creates the file with its header when missing or empty.
// Returns the file's path.
base::Result<std::string> saveMemory(std::string_view scope, std::string_view content, std::string_view workspace);

// The file's content with surrounding white space removed; "" when unreadable.
std::string readTrim(const std::string& path);

struct RememberArgs {
  std::string scope;  // "global" or "project"
  std::string content;
};
// The Remember tool's arguments {scope, content}: a scope other than exactly
// "global" or "project" (after trimming) becomes "project".
base::Result<RememberArgs> parseRememberArgs(std::string_view json);

}  // namespace mivra::agent
