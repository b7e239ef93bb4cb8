// Executors whose features arrive later. Each line goes away when its real
// executor is written.
#include "tools/executors.h"

namespace mivra::tools {

ToolResult NotAvailable(std::string_view tool) {
  return {"工具 " + std::string(tool) + " 暂不可用:此版本尚未提供该功能。", false};
}

ToolResult ListDir(const ArgTable&) { return NotAvailable("List"); }
ToolResult CodeGraph(const ArgTable&) { return NotAvailable("CodeGraph"); }
ToolResult ReadFile(const ArgTable&) { return NotAvailable("Read"); }
ToolResult WriteFile(const ArgTable&) { return NotAvailable("Write"); }
ToolResult EditFile(const ArgTable&) { return NotAvailable("Update"); }
ToolResult GlobFile(const ArgTable&) { return NotAvailable("Glob"); }
ToolResult GrepFile(const ArgTable&) { return NotAvailable("Grep"); }
ToolResult FileTree(const ArgTable&) { return NotAvailable("Tree"); }
ToolResult RunCommand(const ArgTable&) { return NotAvailable("Bash"); }
ToolResult BashOutput(const ArgTable&) { return NotAvailable("BashOutput"); }
ToolResult KillBash(const ArgTable&) { return NotAvailable("KillBash"); }
ToolResult WebSearch(const ArgTable&) { return NotAvailable("Search"); }
ToolResult WebFetch(const ArgTable&) { return NotAvailable("Fetch"); }
ToolResult Memory(const ArgTable&) { return NotAvailable("Memory"); }
ToolResult LoadSkill(const ArgTable&) { return NotAvailable("LoadSkill"); }
ToolResult ImgOCR(const ArgTable&) { return NotAvailable("OCR"); }
ToolResult CreatePlan(const ArgTable&) { return NotAvailable("CreatePlan"); }
ToolResult UpdatePlanStatus(const ArgTable&) { return NotAvailable("UpdatePlanStatus"); }

}  // namespace mivra::tools
