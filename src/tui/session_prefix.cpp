// The prompt-prefix snapshot every turn reports, kept with a signature of
// what the prefix is made of, so a later start can tell whether it changed.

#include <algorithm>

#include "agent/preferences.h"
#include "base/crypto.h"
#include "mcp/server_config.h"
#include "session/session.h"
#include "tools/openai_spec.h"
#include "tools/registry.h"
#include "tui/session_model.h"

namespace mivra::tui {

std::string prefixSignature(std::string_view workspace, std::string_view skillCatalog) {
  std::string data = agent::BuildSystemPrompt(workspace, skillCatalog, "");
  data += '\0';
  std::vector<tools::OpenAIToolSpec> specs;
  for (const auto& t : tools::BuiltinTools()) specs.push_back(tools::ToOpenAISpec(t));
  data += tools::ToolSpecsJSON(specs);
  data += '\0';
  auto servers = mcp::LoadConfig();
  std::vector<mcp::ServerConfig> list = servers.ok() ? servers.value() : std::vector<mcp::ServerConfig>{};
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
  data += mcp::EncodeConfig(list);
  return base::Sha256Hex(data).substr(0, 16);
}

void model::onPrefixSnapshot(const agent::PrefixSnapshotMsg& m) {
  if (!session) return;
  session->SavePrefixSnapshot(prefixSignature(workspace, skillCatalog), m.Model, m.SystemPrompt, m.ToolSpecsJSON);
}

}  // namespace mivra::tui
