/*
 * Runs a workflow script against sub-agents and streams its text. StartWorkflow copies its inputs
 * into a thread, where runWorkflowWithProgress builds the depth 0 Level and passes it to
 * runWorkflowEmitting, which gives Run its callbacks. Agent calls come back through runAgentCall;
 * nested workflows come back through runChild, which enters runWorkflowEmitting again at depth 1.
 * Both levels share one wfProgress and one Sink, but each has its own journal, kept until the
 * top-level run succeeds.
 */
#include "workflow/execute.h"

#include <thread>

#include "base/paths.h"
#include "base/text.h"
#include "tools/workflow_call.h"
#include "workflow/journal.h"
#include "workflow/log_lines.h"
#include "workflow/runtime.h"

namespace mivra::workflow {
namespace {

// What one level of a run shares with its agent calls and nested runs.
struct Level {
  base::Context ctx;
  agent::AgentMode mode;
  std::string workspace;
  std::string skills;
  // script, settings and progress are borrowed from the frame that built the Level or from its
  // caller, so a Level must not outlive that call.
  const Script* script;
  const ProgressSettings* settings;
  std::shared_ptr<workflowJournal> journal;
  wfProgress* progress;
  int depth;
};

base::Result<std::string> runWorkflowEmitting(const Level& level);

// Only picks the label shown: " Pro " gives "pro", and any other text, the empty one included,
// gives "flash". The model that runs comes from resolveModelEntry.
std::string modelTag(const std::string& model) {
  return base::EqualFoldASCII(base::TrimSpace(model), "pro") ? "pro" : "flash";
}

// Batch workers may be in here at the same time, so level is only read. Both ways out call finish
// for the id that start returned.
base::Result<std::string> runAgentCall(const Level& level, const base::Context& ctx, const AgentCall& call) {
  const std::string title = !call.Label.empty() ? call.Label : snippetText(call.Prompt, 48);
  std::string phase = base::TrimSpace(call.Phase).empty() ? std::string(kDefaultPhase) : call.Phase;
  // Keeps a child's phases apart from its parent's: phase "check" of a child named "lint" shows as
  // "lint / check".
  if (level.depth >= 1) phase = level.script->Name + " / " + phase;
  const std::string id = level.progress->start(phase, title, modelTag(call.Model));

  agent::subAgentOptions o;
  o.Models = level.settings->Models;
  o.Entry = agent::resolveModelEntry(call.Model, level.settings->Models);
  o.ID = id;
  o.Goal = call.Prompt;
  o.Task = "workflow: " + level.script->Name;
  o.Cwd = level.workspace;
  o.Skills = level.skills;
  o.Mode = level.mode;
  o.FullOutput = true;
  o.WantJSON = call.HasSchema();
  if (call.HasSchema()) o.Schema = call.Schema;
  const SubAgentRunner& runner = level.settings->SubAgent;
  base::Result<std::string> out = runner ? runner(ctx, o) : agent::runSubAgent(ctx, o);
  if (!out.ok()) {
    level.progress->finish(id, true, out.error().Message());
    return out.error();
  }
  level.progress->finish(id, false, "");
  return call.HasSchema() ? tools::extractJSONBlock(*out) : std::move(out).value();
}

base::Result<std::string> runChild(const Level& parent, const base::Context& ctx, const std::string& name,
                                   const std::optional<nlohmann::json>& args) {
  if (parent.depth >= 1) return base::Error("workflow 嵌套仅限一层,子 workflow 里不能再调 workflow()");
  Script child = MIVRA_TRY(workflowLoaderFor(parent.workspace).Load(name));
  // The salt goes into the file name. Without it, two calls of the same child with equal arguments
  // would share one journal, and their sequence numbers would overwrite each other's results.
  OpenedJournal journal = openWorkflowJournal(child, args, parent.progress->nextChildSalt());
  parent.progress->addJournal(journal.journal);
  // A copy in which only Args differs, so the child's text and plan messages still go where the
  // parent's go.
  ProgressSettings settings = *parent.settings;
  settings.Args = args;
  Level level = parent;
  level.ctx = ctx;
  level.script = &child;
  level.settings = &settings;
  level.journal = journal.journal;
  level.depth = parent.depth + 1;
  return runWorkflowEmitting(level);
}

base::Result<std::string> runWorkflowEmitting(const Level& level) {
  const auto& sink = level.settings->Sink;
  sink("**▶ workflow " + level.script->Name + " 开始**\n\n");
  LogLines logs(sink);
  RunOptions opts;
  opts.Args = level.settings->Args;
  // Gathered log lines go out before the run calls out, so the text keeps
  // its order.
  opts.Exec = [&level, &logs](const base::Context& ctx, const AgentCall& call) {
    logs.flush();
    return runAgentCall(level, ctx, call);
  };
  opts.OnLog = [&logs](const std::string& m) { logs.add(m); };
  opts.Results = level.journal.get();
  opts.RunChild = [&level, &logs](const base::Context& ctx, const std::string& name,
                                  const std::optional<nlohmann::json>& args) {
    logs.flush();
    return runChild(level, ctx, name, args);
  };
  base::Result<std::string> out = Run(level.ctx, level.script, opts);
  // Done before out is looked at, so that gathered log lines precede the closing text after a
  // failed run too.
  logs.finish();
  if (level.depth == 1 && out.ok()) sink("\n**↳ 子 workflow " + level.script->Name + " 完成**\n\n");
  if (level.depth == 0) {
    if (std::string snap = level.progress->snapshotText(); !snap.empty()) sink("\n\n**■ 步骤**\n\n" + snap);
  }
  return out;
}

}  // namespace

Loader workflowLoaderFor(const std::string& workspace) {
  base::Result<std::string> home = base::paths::HomeDir();
  return New(DefaultDirs(workspace, home.ok() ? *home : std::string()));
}

base::Result<std::string> runWorkflowWithProgress(const base::Context& ctx, agent::AgentMode mode,
                                                  const std::string& workspace, const std::string& skills,
                                                  const Script& script, const ProgressSettings& settings) {
  wfProgress progress(settings.Emit);
  progress.seedSkeleton(script.Phases, script.Steps);
  OpenedJournal journal = openWorkflowJournal(script, settings.Args, "");
  progress.addJournal(journal.journal);
  if (!journal.usable) settings.Sink("⚠ resume 缓存目录不可写,本次中断后将无法续跑(其余功能不受影响)\n\n");
  if (journal.count > 0) {
    settings.Sink("↻ resume:复用 " + std::to_string(journal.count) + " 个已完成步骤的缓存,只跑剩余\n\n");
  }
  // Filled by position: the order must follow the fields of Level.
  Level level{ctx, mode, workspace, skills, &script, &settings, journal.journal, &progress, 0};
  base::Result<std::string> out = runWorkflowEmitting(level);
  // After a failure the files stay, those of finished children included, so a rerun can reuse
  // their results.
  if (out.ok()) progress.discardAll();
  return out;
}

agent::TurnStream StartWorkflow(const base::Context& ctx, const std::vector<agent::ChatMessage>& history,
                                agent::AgentMode mode, const std::string& workspace, const WorkflowOptions& options) {
  auto ch = std::make_shared<agent::TurnChan>(agent::kTurnChanSlots);
  // Captured by value because the caller may be gone before the run ends. The callbacks below
  // refer to this thread's locals instead, which outlive the run.
  std::thread([ctx, ch, history, mode, workspace, options] {
    // A send gives up only once the run is cancelled and nobody reads.
    auto send = [&](agent::StreamMsg m) { (void)ch->Send(ctx, std::move(m)); };
    std::mutex mu;
    std::string transcript;
    ProgressSettings settings;
    settings.Models = options.Models;
    settings.Args = options.Args;
    settings.SubAgent = options.SubAgent;
    settings.Emit = send;
    settings.Sink = [&](const std::string& text) {
      {
        // Released before send, which can block on a full channel; otherwise other writers of text
        // would wait on mu as well.
        std::lock_guard lock(mu);
        transcript += text;
      }
      send(agent::TokenMsg{text});
    };
    const Script& script = options.Workflow;
    base::Result<std::string> out =
        runWorkflowWithProgress(ctx, mode, workspace, options.SkillCatalog, script, settings);
    if (!out.ok()) {
      send(agent::StreamErrMsg{base::Wrap("workflow " + script.Name, out.error())});
    } else {
      // The result and the closing line go through Sink before transcript is copied, so the
      // history's answer holds them too.
      if (std::string_view r = base::TrimSpace(*out); !r.empty()) settings.Sink("\n\n" + std::string(r) + "\n");
      settings.Sink("\n\n**✓ workflow " + script.Name + " 完成**\n");
      std::vector<agent::ChatMessage> next = history;
      agent::ChatMessage answer;
      answer.Role = "assistant";
      {
        std::lock_guard lock(mu);
        answer.Content = transcript;
      }
      next.push_back(std::move(answer));
      send(agent::HistoryUpdateMsg{agent::Snapshot(next)});
      send(agent::StreamDoneMsg{});
    }
    ch->Close();
  }).detach();
  return agent::TurnStream{agent::ListenToStream(ch), ch};
}

void DrainAbandoned(std::shared_ptr<agent::TurnChan> ch) {
  std::thread([ch = std::move(ch)] {
    while (ch->Recv()) {
    }
  }).detach();
}

}  // namespace mivra::workflow
