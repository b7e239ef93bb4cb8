#pragma once
// What the panel asks of components that sit beside it (MCP entries, skill
// management). The session fills these slots at start-up; an unset slot makes
// its route answer the empty or error form, never a pretended success.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace mivra::web {

// An MCP server entry as a browser adds it: a URL, or a command and its arguments.
struct McpServerConfig {
  std::string Name;
  std::string Command;
  std::vector<std::string> Args;
  std::string URL;

  bool operator==(const McpServerConfig&) const = default;
};

// One configured MCP server as the page lists it.
struct McpItem {
  std::string Name;
  std::string Transport;  // "http" or "stdio"
  std::string Detail;     // the URL, or the command line
};

struct SkillInfo {
  std::string Name;
  std::string Description;
};

struct SkillSearchItem {
  std::string Name;
  std::string Description;
  std::string Author;
  int64_t Stars = 0;
  int64_t Downloads = 0;
  std::string SourceID;
  std::string RemoteRef;
};

struct Services {
  // The MCP server list in file order (a read error gives an empty list).
  std::function<std::vector<McpItem>()> ListMcpServers;
  // The installed skills in their order (a listing error gives an empty list).
  std::function<std::vector<SkillInfo>()> ListSkills;
  std::function<base::Result<std::vector<SkillSearchItem>>(const base::Context&, const std::string& query)>
      SearchSkills;
  // Each install answers the installed skill's name.
  std::function<base::Result<std::string>(const std::string& src)> InstallSkill;
  std::function<base::Result<std::string>(const base::Context&, const std::string& source_id,
                                          const std::string& remote_ref)>
      InstallSkillFromSource;
  std::function<base::Status(const std::string& name)> DeleteSkill;
};

}  // namespace mivra::web
