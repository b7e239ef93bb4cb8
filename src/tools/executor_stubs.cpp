// Executors whose features arrive later. Each line goes away when its real
// executor is written.
#include "tools/executors.h"

namespace mivra::tools {

ToolResult NotAvailable(std::string_view tool) {
  return {"工具 " + std::string(tool) + " 暂不可用:此版本尚未提供该功能。", false};
}

ToolResult CodeGraph(const ArgTable&) { return NotAvailable("CodeGraph"); }

}  // namespace mivra::tools
