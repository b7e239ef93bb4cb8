/*
 * Serves the model's workflow calls by parsing the JSON arguments, building a loader for the
 * workspace and branching on the action. Listing and creating answer directly from the store,
 * while running loads the script, then blocks in the runner as its progress goes out on the turn's
 * channel. The two outputs are separate: channel messages carry the progress, and the returned
 * result carries the final text or the failure.
 */
#include "workflow/tool.h"

#include "base/json_read.h"
#include "base/paths.h"
#include "base/text.h"
#include "workflow/execute.h"

namespace mivra::workflow {
namespace {

struct workflowToolArgs {
  std::string Action, Name, SaveAs, Script, Args;
};

base::Result<workflowToolArgs> parseArgs(std::string_view text) {
  MIVRA_TRY(base::CheckOutsideJson(text));
  // With exceptions turned off, bad input yields a discarded value, which the next check turns
  // into an error.
  nlohmann::json v = nlohmann::json::parse(text, nullptr, false);
  if (v.is_discarded()) return base::Error("invalid JSON");
  if (!v.is_object()) return base::Error("arguments must be a JSON object");
  workflowToolArgs a;
  const std::pair<const char*, std::string*> fields[] = {
      {"action", &a.Action}, {"name", &a.Name}, {"saveAs", &a.SaveAs}, {"script", &a.Script}, {"args", &a.Args}};
  // The first field that cannot be read as text ends the parse, and the error names its key.
  for (const auto& [key, out] : fields) {
    if (!base::ReadJsonText(v, key, *out)) return base::Error(std::string("field \"") + key + "\" must be a string");
  }
  return a;
}

tools::ToolResult list(const Loader& loader) {
  std::vector<Metadata> all = loader.List();
  if (all.empty()) return {"当前没有 workflow。可用 action=create 创建一个。", true};
  std::string out;
  for (const Metadata& m : all) out += "- " + m.Name + ": " + m.Description + "\n";
  while (out.ends_with("\n")) out.pop_back();
  return {out, true};
}

tools::ToolResult create(const std::string& workspace, const workflowToolArgs& a) {
  // The emptiness tests trim, but the values are passed on untrimmed, so a name with outer spaces
  // still reaches Save and is refused there.
  if (base::TrimSpace(a.SaveAs).empty() || base::TrimSpace(a.Script).empty()) {
    return tools::Fail("Workflow create 需要 saveAs(kebab-case 名字)和 script(完整脚本源码)");
  }
  // Overwriting is off, so a create call cannot replace a workflow that is already there.
  base::Result<std::string> path =
      Save(base::paths::Join({workspace, ".mivra", "workflows"}), a.SaveAs, a.Script, Overwrite::kNo);
  if (!path.ok()) return tools::Fail("保存失败: " + path.error().Message());
  return {"已保存 workflow " + base::Quote(a.SaveAs) + " → " + *path + "\n可以用 `/workflow " + a.SaveAs +
              "` 运行,或调用 Workflow(action:\"run\", name:\"" + a.SaveAs + "\")(运行前会请用户确认)。",
          true};
}

tools::ToolResult run(const base::Context& ctx, agent::AgentMode mode, const std::string& workspace,
                      const std::string& skills, const std::shared_ptr<agent::TurnChan>& ch,
                      const agent::WorkflowToolCall& call, const workflowToolArgs& a, const Loader& loader) {
  if (base::TrimSpace(a.Name).empty()) return tools::Fail("Workflow run 需要 name(要运行的 workflow 名)");
  base::Result<Script> script = loader.Load(a.Name);
  if (!script.ok()) return tools::Fail("加载失败: " + script.error().Message());
  // A send gives up only once the turn is cancelled and nobody reads.
  auto send = [&ch, &ctx](agent::StreamMsg m) { (void)ch->Send(ctx, std::move(m)); };
  ProgressSettings settings;
  settings.Models = call.Models;
  settings.Args = parseWorkflowToolArgs(a.Args);
  // Sink refers to the local send, and the copy in Emit still refers to ch and ctx. Neither
  // callback may be kept after this function returns.
  settings.Sink = [&send](const std::string& text) { send(agent::TokenMsg{text}); };
  settings.Emit = send;
  base::Result<std::string> out = runWorkflowWithProgress(ctx, mode, workspace, skills, *script, settings);
  if (!out.ok()) return tools::Fail("运行失败: " + out.error().Message() + "(已保存进度,下次运行可 resume)");
  // This line goes to the channel, and the result below is returned separately with a request to
  // summarize.
  send(agent::TokenMsg{"\n\n**✓ workflow " + script->Name + " 完成**\n"});
  return {"workflow 运行完成,最终结果:\n" + *out + "\n\n请基于以上结果给用户写一段简洁总结。", true};
}

}  // namespace

// The forms are tried from strictest to loosest. "5" becomes the number 5, "null" gives no
// arguments, "env=prod" becomes {"env":"prod"}, and "fix it" stays a string.
std::optional<nlohmann::json> parseWorkflowToolArgs(std::string_view text) {
  const std::string_view t = base::TrimSpace(text);
  if (t.empty()) return std::nullopt;
  if (base::CheckOutsideJson(t).ok()) {
    nlohmann::json v = nlohmann::json::parse(t, nullptr, false);
    if (!v.is_discarded()) return v.is_null() ? std::nullopt : std::optional<nlohmann::json>(std::move(v));
  }
  if (t.find('=') != std::string_view::npos) {
    nlohmann::json m = nlohmann::json::object();
    for (const std::string& piece : base::Fields(t)) {
      const size_t eq = piece.find('=');
      // Pieces without a key are dropped. The first '=' splits, so "a=b=c" maps a to "b=c". For
      // "=x" the map stays empty and the whole text is returned as a string.
      if (eq == std::string::npos || eq == 0) continue;
      m[piece.substr(0, eq)] = piece.substr(eq + 1);
    }
    if (!m.empty()) return m;
  }
  return nlohmann::json(std::string(t));
}

tools::ToolResult handleWorkflowTool(const base::Context& ctx, agent::AgentMode mode, const std::string& workspace,
                                     const std::string& skills, const std::shared_ptr<agent::TurnChan>& ch,
                                     const agent::WorkflowToolCall& call) {
  base::Result<workflowToolArgs> a = parseArgs(call.Call.Function.Arguments);
  if (!a.ok()) return tools::Fail("Workflow: 参数解析失败: " + a.error().Message());
  const Loader loader = workflowLoaderFor(workspace);
  // The action is matched without regard to case or outer spaces, so " List " works.
  const std::string action = base::ToLower(base::TrimSpace(a->Action));
  if (action == "list") return list(loader);
  if (action == "create") return create(workspace, *a);
  if (action == "run") return run(ctx, mode, workspace, skills, ch, call, *a, loader);
  return tools::Fail("Workflow action 必须是 create / run / list 之一");
}

}  // namespace mivra::workflow
