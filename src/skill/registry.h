#pragma once
// The public skill registry: its source table, its HTTP client and the search
// that the skill dialogs and the web panel offer. A search runs on the
// caller's background thread and waits for every request it starts.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace mivra::skill {

// Addresses of the registry; the program's settings may point elsewhere
// (tests point both at a loopback server).
struct RegistrySettings {
  std::string APIBase = "https://clawhub.ai";  // API requests go under <APIBase>/api/v1/
  std::string SiteRoot = "https://clawhub.ai";  // a skill's page is <SiteRoot>/<owner>/<slug>
};

// The settings the program runs with: the built-in addresses, or both set to
// MIVRA_SKILL_REGISTRY_URL when that names another registry (tests point it
// at a loopback server).
RegistrySettings ConfiguredRegistry();

inline constexpr std::string_view kSourceTypeClawhub = "clawhub";

struct SkillSource {
  std::string ID;
  std::string Name;
  std::string Type;  // the protocol; only "clawhub" is known
  std::string URL;   // the API base; empty means the settings' APIBase
  bool Enabled = false;
};

struct RemoteSkillInfo {
  std::string Name;
  std::string Description;
  std::string Version;
  std::string SourceID;
  std::string RemoteRef;  // what InstallFromSource takes; the installed directory name
  std::string Author;
  std::string URL;  // the skill's page on the registry's site; empty without an owner
  int64_t Downloads = 0;
  int64_t Stars = 0;

  bool operator==(const RemoteSkillInfo&) const = default;
};

// The built-in source table.
std::vector<SkillSource> SkillSources(const RegistrySettings& settings = {});

// Searches the enabled source with that id, or every enabled source when the
// id is empty, and returns the hits in table order. Failing sources give no
// hits, so the error is always none. Cancelling ctx ends every request.
base::Result<std::vector<RemoteSkillInfo>> SearchSkills(const base::Context& ctx, std::string_view query,
                                                        std::string_view sourceID,
                                                        const RegistrySettings& settings = {});

// One registry's search, hits completed with their statistics and sorted by
// downloads, most first (equal counts keep the registry's order).
base::Result<std::vector<RemoteSkillInfo>> clawhubSearch(const base::Context& ctx, std::string_view query,
                                                         const SkillSource& source,
                                                         const RegistrySettings& settings = {});

// One GET through the registry client: at most 8 s, body cut at 5 MiB, a
// status outside 200-299 fails with "HTTP <code>: <first 200 bytes>".
base::Result<std::string> httpGet(const base::Context& ctx, const std::string& address, std::string_view accept);

}  // namespace mivra::skill
