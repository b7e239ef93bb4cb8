#include "tui/panel_services.h"

#include "base/text.h"
#include "mcp/server_config.h"
#include "skill/install.h"
#include "skill/registry.h"

namespace mivra::tui {

namespace {

std::vector<web::McpItem> listMcpServers() {
  std::vector<web::McpItem> out;
  auto list = mcp::LoadConfig();
  if (!list.ok()) return out;
  for (const mcp::ServerConfig& s : *list) {
    if (!s.URL.empty()) {
      out.push_back({s.Name, "http", s.URL});
      continue;
    }
    std::string line = s.Command;
    for (const std::string& a : s.Args) line += " " + a;
    out.push_back({s.Name, "stdio", std::string(base::TrimSpace(line))});
  }
  return out;
}

std::vector<web::SkillInfo> listSkills() {
  std::vector<web::SkillInfo> out;
  auto list = skill::InstalledList();
  if (!list.ok()) return out;
  for (const skill::Metadata& m : *list) out.push_back({m.Name, m.Description});
  return out;
}

base::Result<std::vector<web::SkillSearchItem>> searchSkills(const base::Context& ctx, const std::string& query) {
  auto hits = skill::SearchSkills(ctx, query, "", skill::ConfiguredRegistry());
  if (!hits.ok()) return hits.error();
  std::vector<web::SkillSearchItem> out;
  for (const skill::RemoteSkillInfo& h : *hits) {
    out.push_back({h.Name, h.Description, h.Author, h.Stars, h.Downloads, h.SourceID, h.RemoteRef});
  }
  return out;
}

}  // namespace

web::Services panelServices() {
  web::Services s;
  s.ListMcpServers = listMcpServers;
  s.ListSkills = listSkills;
  s.SearchSkills = searchSkills;
  s.InstallSkill = [](const std::string& src) { return skill::Install(src); };
  s.InstallSkillFromSource = [](const base::Context& ctx, const std::string& id, const std::string& ref) {
    return skill::InstallFromSource(ctx, id, ref, skill::ConfiguredRegistry());
  };
  // The page sends the name it lists, which is the front-matter name.
  s.DeleteSkill = [](const std::string& name) { return skill::Delete(skill::InstalledFolder(name)); };
  return s;
}

}  // namespace mivra::tui
