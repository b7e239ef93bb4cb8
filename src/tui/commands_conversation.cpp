// Commands that act on the conversation or start work: undo, rename, the
// skill and workflow lists, a workflow run as a turn, and ultracode.

#include "base/text.h"
#include "session/session.h"
#include "skill/skill.h"
#include "tui/commands.h"
#include "tui/probe_schedule.h"
#include "tui/session_text.h"
#include "tui/texts.h"
#include "workflow/execute.h"

namespace mivra::tui {

namespace {

// Removes the blank line that listEntries leaves after its last entry.
std::string trimTrailingNewlines(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// The argument after the command word: the rest after the first blank, trimmed.
std::string argumentOf(const std::string& text) {
  const std::string_view trimmed = base::TrimSpace(text);
  const size_t gap = trimmed.find_first_of(" \t");
  if (gap == std::string_view::npos) return {};
  return std::string(base::TrimSpace(trimmed.substr(gap + 1)));
}

// Works for skills and workflows alike; Meta needs the string members Name, Scope, Description and
// Path.
template <typename Meta>
std::string listEntries(const std::vector<Meta>& items) {
  std::string out;
  for (const auto& it : items) {
    out += "**" + it.Name + "** _(" + it.Scope + ")_\n  " + it.Description + "\n  " + it.Path + "\n\n";
  }
  return out;
}

std::string dirLines(const std::vector<std::string>& dirs) {
  std::string out;
  for (const auto& d : dirs) out += "  - " + d + "\n";
  return out;
}

// Sets up a turn by hand and hands the history to the workflow in place of a plain model call.
// Everything that can refuse the run comes first, so a busy session or a script that fails to load
// leaves the history and the turn's fields untouched.
term::Cmd startWorkflowTurn(model& m, const std::string& text, const std::string& name,
                            std::optional<nlohmann::json> args) {
  if (m.busy()) {
    m.appendChat("System", "正忙,稍后再运行 workflow");
    return {};
  }
  const workflow::Loader loader = workflow::workflowLoaderFor(m.workspace);
  auto script = loader.Load(name);
  if (!script.ok()) {
    m.appendChat("System", "加载 workflow 失败:" + script.error().Message());
    return {};
  }
  const std::string line(base::TrimSpace(text));
  m.appendChat("You", line);
  // The message joins the history before historyChars is taken below, so the turn's input count
  // includes it, and before StartWorkflow, which receives the same history.
  m.history.push_back(m.buildUserMessage(line));
  m.pendingUserText = line;
  m.plan.reset();
  m.planKind.clear();
  m.status = "thinking";
  m.streaming = true;
  m.currentReply.clear();
  m.topicF = topicFilter{};
  const auto& svc = m.services();
  m.turnStartedAt = svc.now();
  m.turnInputChars = historyChars(m.history);
  m.turnOutputChars = 0;
  m.turnToolCalls = 0;
  m.activeTool.clear();
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // Keeps the cancel function in the model, where it outlives this call and can still stop the
  // running turn.
  m.cancelAgent = std::move(cancel);
  workflow::WorkflowOptions opts;
  opts.Models = withVision(m.models, m.visionByModel);
  opts.SkillCatalog = m.skillCatalog;
  opts.Workflow = std::move(script).value();
  opts.Args = std::move(args);
  const std::string cwd = svc.cwd ? svc.cwd() : std::string();
  agent::TurnStream turn = workflow::StartWorkflow(ctx, m.history, m.mode, cwd, opts);
  m.streamCh = turn.Chan;
  m.thinking = false;
  term::Cmd spin = m.startSpinner();
  m.refreshViewport();
  // The spinner and the first read of the turn start together; readTurn comes after streamCh has
  // been set to the new turn's channel.
  return term::Batch({spin, m.readTurn()});
}

}  // namespace

// Takes back the last user message and everything after it, then brings the saved conversation,
// the transcript and the input line into step with the shortened history.
void undoLastTurn(model& m) {
  if (m.streaming) {
    m.appendChat("System", T("undo.streaming"));
    return;
  }
  // i ends one past the last user message, or at 0 when there is none. For user, assistant, user,
  // assistant it stops at 3, and the resize to 2 keeps the first exchange.
  size_t i = m.history.size();
  while (i > 0 && m.history[i - 1].Role != "user") --i;
  if (i == 0) {
    m.appendChat("System", T("undo.nothing"));
    return;
  }
  // Copied out now, because the resize destroys the message.
  const std::string taken = m.history[i - 1].Content;
  m.history.resize(i - 1);
  // A compaction or shadow summary under way was made from the messages taken back.
  ++m.compactGen;
  if (m.session) {
    m.session->ClearShadow();
    m.saveHistoryNow();
  }
  // The transcript is rebuilt from the history, not trimmed. The closing notice is added only
  // after this, or the reset would wipe it out.
  m.chatContent->Reset();
  rebuildChatFromHistory(*m.chatContent, m.history);
  // The text returns for editing only when the input is blank, so a draft is not overwritten.
  if (base::TrimSpace(m.input.Value()).empty() && !taken.empty()) m.input.SetValue(taken);
  m.appendChat("System", T("undo.done"));
  m.refreshViewport();
}

term::Cmd handleSessionRenameCommand(model& m, const std::string& text) {
  const std::string title = argumentOf(text);
  if (title.empty()) {
    m.appendChat("assistant", T("session.rename.usage"));
    return {};
  }
  // Without a session there is no conversation to rename, and the command ends without a message.
  if (!m.session) return {};
  if (auto st = m.session->RenameConversation(m.session->CurrentConversation(), title); !st.ok()) {
    m.appendChat("System", "重命名失败: " + st.error().Message());
    return {};
  }
  // Reached only after the rename has succeeded, so a failed one is not announced.
  m.broadcastSessions();
  m.appendChat("System", fillText(T("session.renamed"), {title}));
  return {};
}

std::string skillsListMessage(const skill::Loader* loader) {
  if (!loader) return "skill 系统未启用";
  const auto skills = loader->List();
  if (!skills.empty()) {
    return trimTrailingNewlines(fillText("可用 skill (%d 个):\n\n", {std::to_string(skills.size())}) +
                                listEntries(skills));
  }
  return "暂无 skill。在以下任一目录创建 <name>/SKILL.md 即可:\n" + dirLines(loader->GlobalDirs) +
         dirLines(loader->WorkspaceDirs) +
         "\nSKILL.md 格式:\n  ---\n  name: my-skill\n  description: 一句话说明做什么 + 何时用\n  ---\n  <markdown 正文>";
}

std::string workflowsListMessage(const workflow::Loader* loader) {
  if (!loader) return "workflow 系统未启用";
  const auto flows = loader->List();
  if (!flows.empty()) {
    return trimTrailingNewlines(
        fillText("可用 workflow (%d 个),用 /workflow <名字> [键=值 …] 运行:\n\n", {std::to_string(flows.size())}) +
        listEntries(flows));
  }
  return "暂无 workflow。在以下任一目录创建 <name>.js 即可:\n" + dirLines(loader->AllDirs()) +
         "\n脚本格式:\n  export const meta = { name: \"my-flow\", description: \"做什么\" };\n"
         "  export default async function main(args) {\n    phase(\"Step\"); return await agent(\"做点事\");\n  }\n"
         "\n运行:/workflow my-flow key=value";
}

// Turns the words after the workflow's name into its arguments: "fast" alone becomes the string
// "fast", while "env=dev n=3" becomes an object with env "dev" and n "3". Values stay strings, and
// no usable word gives nullopt.
std::optional<nlohmann::json> parseWorkflowArgs(const std::vector<std::string>& words) {
  if (words.empty()) return std::nullopt;
  if (words.size() == 1 && words[0].find('=') == std::string::npos) return nlohmann::json(words[0]);
  nlohmann::json table = nlohmann::json::object();
  for (const auto& w : words) {
    const size_t eq = w.find('=');
    // Among several words, those without "=" or with nothing before it are skipped.
    if (eq == std::string::npos || eq == 0) continue;
    // The split is at the first "=", so "q=a=b" gives q the value "a=b"; a repeated key keeps the
    // last value.
    table[w.substr(0, eq)] = w.substr(eq + 1);
  }
  if (table.empty()) return std::nullopt;
  return table;
}

term::Cmd handleWorkflowCommand(model& m, const std::string& text) {
  const auto words = base::Fields(text);
  // The size test comes first and guards words[0] against an empty line. "/workflow" alone and
  // "/workflows" with or without further words both show the list.
  if (words.size() < 2 || base::ToLower(words[0]) == "/workflows") {
    const workflow::Loader loader = workflow::workflowLoaderFor(m.workspace);
    m.appendChat("assistant", workflowsListMessage(&loader));
    return {};
  }
  // At least two words are present here, so begin() + 2 is at most the end, and a bare name passes
  // an empty list.
  return startWorkflowTurn(m, text, words[1], parseWorkflowArgs({words.begin() + 2, words.end()}));
}

term::Cmd handleUltracodeCommand(model& m, const std::string& text) {
  auto words = base::Fields(text);
  std::string description;
  // Rejoins the words with single blanks, so line breaks and runs of spaces in the description are
  // lost.
  for (size_t i = 1; i < words.size(); ++i) description += (i > 1 ? " " : "") + words[i];
  if (description.empty()) {
    m.appendChat("System", "用法:/ultracode <描述>(据此生成并保存一个 workflow,之后用 /workflow <名字> 运行)");
    return {};
  }
  static constexpr std::string_view kRequest =
      "使用 `creating-workflows` 技能,为下面的需求创建一个 workflow:取一个合适的 kebab-case 名字,调用 Workflow "
      "工具(action=create)保存。创建完成后,用一句话告诉我 workflow 名字以及用 `/workflow <名字>` 运行。\n\n需求:";
  // The request goes in as ordinary user input, so the model creates the workflow in a normal
  // turn.
  return m.submitUserInput(std::string(kRequest) + description);
}

}  // namespace mivra::tui
