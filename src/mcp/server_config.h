#pragma once
// The user's MCP servers: the list file ~/.mivra/mcp.json and its edits. No
// cache: every call reads the file again. Read-modify-write calls are made
// from one thread (the session loop); the write-then-rename lets readers on
// other threads see the old or the new file, never a partial one.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mivra::mcp {

// One configured server. A non-empty URL makes it a streamable-HTTP server
// (Command, Args and Env unused); otherwise it is a child process (Headers
// unused).
struct ServerConfig {
  std::string Name;
  std::string Command;
  std::vector<std::string> Args;
  std::map<std::string, std::string> Env;
  std::string URL;
  std::map<std::string, std::string> Headers;

  bool operator==(const ServerConfig&) const = default;
};

// The published tool name "mcp__<server>__<tool>" goes into every model
// request, where names must be [A-Za-z0-9_-]{1,64}; one badly named server
// would make every request fail, so such names are refused when a server is
// added. Allows at least one character of tool name after the prefix.
base::Status ValidateServerName(std::string_view name);
// Whether a whole published name fits that form.
bool IsPublishableName(std::string_view published);

// Header names must be tokens and values free of control characters (a tab
// aside): a line break in a value would let the file add or split requests.
base::Status ValidateHeaders(const std::map<std::string, std::string>& headers);

// ~/.mivra/mcp.json, or the failure to find the home directory.
base::Result<std::string> configFile();

// The servers in file order; a missing file is an empty list.
base::Result<std::vector<ServerConfig>> LoadConfig();

// Writes the whole list (mode 0600, through a sibling .tmp and a rename).
base::Status SaveConfig(const std::vector<ServerConfig>& list);

// Replaces the first server of the same name in place, else appends. A name
// that cannot be published is refused before the file is read.
base::Status AddServer(const ServerConfig& cfg);

// Drops every server of that name; true when one was found. Writes nothing
// when none was.
base::Result<bool> DeleteServer(std::string_view name);

// The file's text for a list: indented by two spaces, no trailing newline.
std::string EncodeConfig(const std::vector<ServerConfig>& list);
// The list held by a file's text.
base::Result<std::vector<ServerConfig>> DecodeConfig(std::string_view text);

}  // namespace mivra::mcp
