// The planning tools' executors only acknowledge: the agent loops run plans
// and track their status themselves.
#include "tools/service_tools.h"

namespace mivra::tools {

ToolResult CreatePlan(const ArgTable&) { return {"已注册规划 (mivra 已接收, 等待执行)。", true}; }

ToolResult UpdatePlanStatus(const ArgTable& args) {
  const std::string id = argStr(args, "id");
  if (id.empty()) return {"UpdatePlanStatus: id 必填", false};
  const std::string status = argStr(args, "status");
  if (status.empty()) return {"UpdatePlanStatus: status 必填", false};
  return {"状态已更新: " + id + " → " + status, true};
}

}  // namespace mivra::tools
