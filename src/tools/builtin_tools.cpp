// The built-in tool table: order, names, parameter schemas, executors and
// read-only flags. Descriptions are in builtin_descriptions.cpp.
#include <utility>

#include "tools/builtin_descriptions.h"
#include "tools/executors.h"
#include "tools/registry.h"

namespace mivra::tools {
namespace {

using nlohmann::json;

// Fills PropDef in field order: type, description, element schema, allowed values. The null json()
// means there is no element schema, as only arrays have one. An empty allowed list puts no limit
// on the value, while {"and", "or"} offers just those two.
PropDef str(std::string description, std::vector<std::string> allowed = {}) {
  return {"string", std::move(description), json(), std::move(allowed)};
}
// There is no field for a range, so limits such as "1-15" are only prose to the model. The
// executor has to cope with zero, negative or huge numbers itself.
PropDef integer(std::string description) { return {"integer", std::move(description), json(), {}}; }
PropDef boolean(std::string description) { return {"boolean", std::move(description), json(), {}}; }
// items is the schema of one element, not of the whole list: for Memory's keywords it is {"type":
// "string"}.
PropDef array(std::string description, json items) {
  return {"array", std::move(description), std::move(items), {}};
}

// Spelled out at each row in place of a bare true or false; the two builders below turn it into
// the Tool's read-only flag. It applies to the tool as a whole, not to a single call.
enum class Access { ReadOnly, Writes };

// Makes a row for an executor that takes no Context. Names in required should be keys of props;
// the other keys are optional. props is a std::map, so parameters are sorted by name whatever
// order a row lists them in: CodeGraph's op is written first but comes after depth, kind, max and
// name.
Tool tool(std::string name, const char* description, std::map<std::string, PropDef> props,
          std::vector<std::string> required, ToolResult (*exec)(const ArgTable&), Access access) {
  // The built-in executors end by themselves (or under their own limits).
  ToolExecutor run;
  // The wrapper drops the Context to fit the two-argument signature. With nullptr, run stays
  // empty, so a caller can tell that the tool has no executor; wrapping the null pointer would
  // hide that and crash on the first call.
  if (exec != nullptr) run = [exec](const base::Context&, const ArgTable& args) { return exec(args); };
  return Tool{std::move(name), description, ToolParam{"object", std::move(props), std::move(required)},
              std::move(run), access == Access::ReadOnly};
}

// An executor that stops its work once ctx ends (the turn is interrupted or
// the call's time limit passed).
Tool stoppableTool(std::string name, const char* description, std::map<std::string, PropDef> props,
                   std::vector<std::string> required, ToolResult (*exec)(const base::Context&, const ArgTable&),
                   Access access) {
  // exec already takes the Context, so it is stored as it is and no wrapper stands between it and
  // the cancellation signal.
  return Tool{std::move(name), description, ToolParam{"object", std::move(props), std::move(required)}, exec,
              access == Access::ReadOnly};
}

// Schema of one element of CreatePlan's plans. depends_on is not required, so {"id": "plan1",
// "title": "...", "model": "flash"} is complete and can start at once, while a second node with
// "depends_on": ["plan1"] waits for it.
json planItems() {
  return {
      {"type", "object"},
      {"properties",
       {
           {"id", {{"type", "string"}, {"description", "plan1, plan2 ..."}}},
           {"title", {{"type", "string"}, {"description", "一句话说明这一步做什么"}}},
           {"model", {{"type", "string"}, {"enum", json::array({"flash", "pro"})}, {"description", "执行该 plan 使用哪个模型"}}},
           {"depends_on",
            {{"type", "array"}, {"items", {{"type", "string"}}}, {"description", "依赖的其他 plan id;无依赖留空(允许并发)"}}},
       }},
      {"required", json::array({"id", "title", "model"})},
  };
}

json todoItems() {
  return {
      {"type", "object"},
      {"properties",
       {
           {"content", {{"type", "string"}, {"description", "这一步做什么(一句话)"}}},
           {"status",
            {{"type", "string"},
             {"enum", json::array({"pending", "in_progress", "completed"})},
             {"description", "pending=未开始 / in_progress=进行中 / completed=已完成"}}},
       }},
      {"required", json::array({"content", "status"})},
  };
}

// Schema of one question for AskUser, with the options nested inside it as an array of objects.
json questionItems() {
  // Built apart because it is the element schema of an inner array. Only label is required;
  // json::array makes the list of required names explicit even though it has a single entry.
  json option = {
      {"type", "object"},
      {"properties",
       {
           {"label", {{"type", "string"}, {"description", "显示给用户的文字"}}},
           {"value", {{"type", "string"}, {"description", "选中后回传给你的标识;省略则等于 label"}}},
       }},
      {"required", json::array({"label"})},
  };
  // The 2 to 6 options are stated in the description alone; the schema sets no minimum or maximum
  // length, so a list of one still fits it.
  return {
      {"type", "object"},
      {"properties",
       {
           {"question", {{"type", "string"}, {"description", "题面/需求点描述"}}},
           {"multiple", {{"type", "boolean"}, {"description", "是否多选;省略=单选"}}},
           {"options", {{"type", "array"}, {"description", "2~6 个候选项"}, {"items", option}}},
       }},
      {"required", json::array({"question", "options"})},
  };
}

std::vector<Tool> fileTools() {
  std::vector<Tool> t;
  t.push_back(tool("List", desc::kList, {{"path", str("目录路径（绝对或相对路径）")}}, {"path"}, ListDir,
                   Access::ReadOnly));
  // Only op is required, since the other parameters matter to some ops and not to others. The
  // defaults told here, 60 for max and 3 for depth, are applied by ReadCodeGraphArgs and have to
  // be changed there as well.
  t.push_back(tool("CodeGraph", desc::kCodeGraph,
                   {{"op", str("操作类型", {"symbols", "def", "refs", "callers", "callees", "implementers", "subtypes",
                                            "supertypes", "impact", "imports", "outline", "reindex"})},
                    {"name", str(desc::kCodeGraphName)},
                    {"path", str("outline/imports 用:相对 workspace 的文件路径")},
                    {"depth", integer("impact 用:传递闭包跳数,默认 3")},
                    {"max", integer("最多返回几条,默认 60")},
                    {"kind", str("可选,按符号种类过滤", {"func", "method", "type", "var", "const", "field"})}},
                   {"op"}, CodeGraph, Access::ReadOnly));
  t.push_back(tool("Read", desc::kRead,
                   {{"path", str("文件路径")},
                    {"offset", integer("起始行号(从1开始)")},
                    {"limit", integer("最多读取多少行,默认2000")}},
                   {"path"}, ReadFile, Access::ReadOnly));
  t.push_back(tool("Write", desc::kWrite,
                   {{"path", str("文件路径")}, {"content", str("要写入的全部内容;超大时请分块(见工具说明)")}},
                   {"path", "content"}, WriteFile, Access::Writes));
  t.push_back(tool("Update", desc::kUpdate,
                   {{"path", str("文件路径（绝对或相对路径）")},
                    {"old_string", str("要替换的精确文本,需逐字符匹配")},
                    {"new_string", str("替换后的文本")},
                    {"replace_all", boolean("替换所有匹配项,默认 false")}},
                   {"path", "old_string", "new_string"}, EditFile, Access::Writes));
  t.push_back(tool("Glob", desc::kGlob,
                   {{"pattern", str("glob 模式，如 **/*.go")}, {"path", str("搜索根目录（可选）")}}, {"pattern"},
                   GlobFile, Access::ReadOnly));
  t.push_back(tool("Grep", desc::kGrep,
                   {{"pattern", str("正则表达式")},
                    {"path", str("搜索路径（文件或目录）")},
                    {"glob", str("文件名模式过滤，如 *.go")}},
                   {"pattern"}, GrepFile, Access::ReadOnly));
  // The empty required list makes a call without any arguments valid.
  t.push_back(tool("Tree", desc::kTree, {{"path", str("根目录路径")}, {"depth", integer("最大深度，默认 3")}}, {},
                   FileTree, Access::ReadOnly));
  return t;
}

std::vector<Tool> commandAndServiceTools() {
  std::vector<Tool> t;
  // timeout counts only in the foreground because RunCommand branches to startBackground before
  // reading it. A value of 0 or below is treated as 60. run_in_background is declared boolean, yet
  // the executor also takes the strings "true", "1" and "yes".
  t.push_back(tool("Bash", desc::kBash,
                   {{"command", str("完整命令行（通过 sh -c 执行）")},
                    {"cwd", str("工作目录（可选）")},
                    {"timeout", integer("超时秒数，默认 60（仅前台模式生效）")},
                    {"run_in_background",
                     boolean("true 则后台启动常驻进程,立即返回句柄 id,不阻塞;配合 BashOutput / KillBash 使用")}},
                   {"command"}, RunCommand, Access::Writes));
  // Marked read-only although a read drains the buffer: output already returned does not come back
  // in the next call.
  t.push_back(tool("BashOutput", desc::kBashOutput,
                   {{"id", str("后台进程句柄 id（Bash run_in_background 返回的，形如 bash_1）")}}, {"id"}, BashOutput,
                   Access::ReadOnly));
  t.push_back(tool("KillBash", desc::kKillBash, {{"id", str("后台进程句柄 id（形如 bash_1）")}}, {"id"}, KillBash,
                   Access::Writes));
  t.push_back(tool("Search", desc::kSearch,
                   {{"query", str("搜索关键词,直接用自然语言或英文都行")},
                    {"max_results", integer("最多返回几条 (1-15, 默认 5)")}},
                   {"query"}, WebSearch, Access::ReadOnly));
  t.push_back(tool("Fetch", desc::kFetch,
                   {{"url", str("完整 URL,必须以 http:// 或 https:// 开头")},
                    {"max_chars", integer("输出字符上限 (1-30000, 默认 10000)")}},
                   {"url"}, WebFetch, Access::ReadOnly));
  t.push_back(tool("Memory", desc::kMemory,
                   {{"keywords", array("检索关键词列表,1-6 个", {{"type", "string"}})},
                    {"mode", str("and=全部命中(默认),or=任一命中", {"and", "or"})},
                    {"max_results", integer("返回上限 (1-50, 默认 10)")}},
                   {"keywords"}, Memory, Access::ReadOnly));
  t.push_back(tool("LoadSkill", desc::kLoadSkill,
                   {{"name", str("skill 名,从 system prompt 的 Available Skills 列表中选")}}, {"name"}, LoadSkill,
                   Access::ReadOnly));
  // The one row built with stoppableTool. By its description the first call downloads a model of
  // about 37 MB, which an interrupted turn should not have to wait for.
  t.push_back(stoppableTool("OCR", desc::kOCR,
                   {{"path", str("图片的本地文件路径,支持 PNG/JPEG/GIF;直接用消息里给出的那条路径,不要自己搜索或猜测")}},
                   {"path"}, ImgOCR, Access::ReadOnly));
  return t;
}

std::vector<Tool> agentTools() {
  std::vector<Tool> t;
  t.push_back(tool("SwitchModel", desc::kSwitchModel,
                   {{"reason", str("简述切换理由(一句话),会显示给用户,让用户知道为何升级")}}, {"reason"}, nullptr,
                   Access::ReadOnly));
  t.push_back(tool("CreatePlan", desc::kCreatePlan,
                   {{"plans", array("顶层规划节点列表。每项含 id(plan1, plan2 ...)、title、model、可选 depends_on。",
                                    planItems())}},
                   {"plans"}, CreatePlan, Access::ReadOnly));
  t.push_back(tool("UpdatePlanStatus", desc::kUpdatePlanStatus,
                   {{"id", str("plan 的 id,如 plan1")},
                    {"status", str("新状态", {"pending", "running", "done", "failed", "blocked"})},
                    {"summary", str("可选,完成/失败时一段简短的结论或错误描述")}},
                   {"id", "status"}, UpdatePlanStatus, Access::ReadOnly));
  t.push_back(tool("Todo", desc::kTodo,
                   {{"todos", array("完整的待办列表(全量快照,按执行顺序排列)。", todoItems())}}, {"todos"}, nullptr,
                   Access::ReadOnly));
  // Marked as writing for all three actions, even list, because the flag cannot depend on the
  // arguments.
  t.push_back(tool("Workflow", desc::kWorkflow,
                   {{"action", str("要执行的操作", {"create", "run", "list"})},
                    {"name", str("run:要运行的 workflow 名")},
                    {"saveAs", str("create:保存名(kebab-case,需等于脚本 meta.name)")},
                    {"script", str("create:完整的 workflow JavaScript 源码")},
                    {"args", str("run:可选参数(JSON 对象或 key=value)")}},
                   {"action"}, nullptr, Access::Writes));
  t.push_back(tool("Explore", desc::kExplore,
                   {{"task", str(desc::kExploreTask)},
                    {"thoroughness",
                     str("探索深度:quick=基本搜索够用就停 / medium=适度展开(默认) / thorough=多位置多措辞全面排查。越深越慢越费,按需选。",
                         {"quick", "medium", "thorough"})}},
                   {"task"}, nullptr, Access::ReadOnly));
  t.push_back(tool("AskUser", desc::kAskUser,
                   {{"questions", array("选择题列表,可一次问多道(如多个需求点的确认)。", questionItems())}},
                   {"questions"}, nullptr, Access::ReadOnly));
  t.push_back(tool("Remember", desc::kRemember,
                   {{"scope", str("global=全局(所有项目)/ project=仅当前项目", {"global", "project"})},
                    {"content", str("要记住的偏好,一句话")}},
                   {"scope", "content"}, nullptr, Access::Writes));
  return t;
}

// Joins the groups in the order of the braces below, so a tool's place in the table follows from
// its group and its place within that group.
std::vector<Tool> buildTable() {
  std::vector<Tool> all;
  // part is a copy on purpose: the elements of an initializer list are const, so through a
  // reference std::move would quietly copy each Tool. Moving out of the copy is fine, as it is
  // dropped after its turn.
  for (auto part : {fileTools(), commandAndServiceTools(), agentTools()}) {
    for (Tool& t : part) all.push_back(std::move(t));
  }
  return all;
}

}  // namespace

// Built on the first call, which C++ makes thread-safe, and shared afterwards. The reference stays
// valid until static destruction. Since the table is const, a text that needs filling in, such as
// Write's limit, has to be changed in a copy.
const std::vector<Tool>& BuiltinTools() {
  static const std::vector<Tool> table = buildTable();
  return table;
}

}  // namespace mivra::tools
