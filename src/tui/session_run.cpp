// The interactive entry: the web panel, the process-wide services, the event
// loop, and what is stopped when it ends.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "agent/compact.h"
#include "agent/turn_loop.h"
#include "base/paths.h"
#include "mcp/manager.h"
#include "session/session.h"
#include "skill/skill.h"
#include "term/clipboard.h"
#include "term/program.h"
#include "tools/codegraph_tool.h"
#include "tools/command_foreground.h"
#include "tools/memory_session.h"
#include "tools/paste_cache.h"
#include "tools/registry.h"
#include "tools/sandbox.h"
#include "tools/sandbox_docker.h"
#include "tools/skill_loader.h"
#include "tui/lang.h"
#include "tui/leave.h"
#include "tui/meta.h"
#include "tui/panel_services.h"
#include "tui/session.h"
#include "tui/session_model.h"
#include "tui/skill_setup.h"
#include "web/hub.h"
#include "workflow/tool.h"
#include "web/server.h"

namespace mivra::tui {

namespace {

std::string orEmpty(base::Result<std::string> r) { return r.ok() ? std::move(r).value() : std::string(); }

struct panel {
  std::shared_ptr<web::Hub> hub;
  std::shared_ptr<web::Server> srv;
  std::string url;
  bool tokenFailed = false;
  std::string listenError;
};

panel startPanel(const meta& prefs, const config::Config& cfg, const std::string& cwd,
                 const std::shared_ptr<session::Manager>& store) {
  panel p;
  if (prefs.WebDisabled) return p;
  std::string lang = CurrentLang();
  auto hub = std::make_shared<web::Hub>(cfg.Flash.Model, cfg.Pro.Model, cwd, lang.empty() ? "zh" : lang);
  std::string token = store ? store->WebToken() : std::string();
  if (token.empty()) {
    auto fresh = web::RandomToken();
    if (!fresh.ok()) {
      p.tokenFailed = true;
      return p;
    }
    token = fresh.value();
  }
  auto srv = std::make_shared<web::Server>(hub, token);
  srv->services = panelServices();
  auto url = srv->Listen(webHost(prefs), static_cast<int>(prefs.WebPort));
  if (!url.ok()) {
    // Its text names the address and port tried: another session of this
    // workspace may hold a fixed port.
    p.listenError = url.error().Message();
    return p;
  }
  p.hub = std::move(hub);
  p.srv = std::move(srv);
  p.url = url.value();
  return p;
}

// The tool layer's process-wide settings for this workspace.
std::shared_ptr<const skill::Loader> prepareTools(const config::Config& cfg, const std::string& workspace,
                                                  const std::shared_ptr<session::Manager>& store, const meta& prefs) {
  if (store) tools::SetMemorySession(store);
  const std::string home = orEmpty(base::paths::HomeDir());
  skill::CleanupExtractedBuiltins(home);
  auto loader = workspaceSkillLoader(workspace, home);
  tools::SetSkillLoader(loader);
  tools::SetWriteContentLimit(agent::WriteContentLimitBytes(agent::WriteContentLimitFor(cfg)));
  tools::SetCodeGraphRoot(workspace);
  tools::SetSandboxWorkspace(workspace);
  if (!prefs.SandboxDockerImage.empty()) tools::SetSandboxDockerImage(prefs.SandboxDockerImage);
  if (prefs.Sandbox == "off" || prefs.Sandbox == "docker") tools::SetSandboxMode(prefs.Sandbox);
  std::thread([] { tools::SweepPasteCache(std::chrono::seconds(604800)); }).detach();
  // The first token count pages in the encoder's table; not on the loop thread.
  std::thread([] { (void)agent::EstTokens("warm up the encoder"); }).detach();
  return loader;
}

// How long a quit signal waits for the orderly exit before the process
// leaves anyway, and how long the exit waits for children to end.
constexpr auto kExitGrace = std::chrono::seconds(8);
constexpr auto kChildrenBound = std::chrono::seconds(3);

}  // namespace

SessionServices SessionServices::Real() {
  SessionServices s;
  s.startStream = agent::StartStream;
  s.now = [] { return WallClock::now(); };
  s.cwd = [] { return orEmpty(base::paths::Abs(".")); };
  s.balanceProbe = [](const agent::ModelConfig& cfg) { return balanceProbeCmd(cfg); };
  s.balanceSettle = balanceSettleCmd;
  s.applyVisionCap = [](VisionTable& t, const std::string& key, bool vision) { tui::applyVisionCap(t, key, vision); };
  s.releaseCheck = checkForUpgradeCmd;
  s.startupProbes = [](const agent::ModelConfig& cfg) {
    std::vector<term::Cmd> cmds = visionProbeCmds(cfg);
    cmds.push_back(balanceProbeCmd(cfg));
    return cmds;
  };
  s.workflow = workflow::handleWorkflowTool;
  s.interruptCommands = tools::InterruptForegroundCommands;
  s.codegraphStatus = tools::CodeGraphStatus;
  // The native clipboard's tools, when the display has any; without them
  // reads fail and copies go through the terminal.
  std::shared_ptr<term::Clipboard> clip = term::NewSystemClipboard();
  if (clip) {
    s.readClipboardText = [clip] { return clip->ReadText(); };
    s.readClipboardImage = [clip] { return clip->ReadImagePNG(); };
    s.writeClipboardText = [clip](const std::string& t) { return clip->WriteText(t); };
  }
  return s;
}

void Run(bool needsSetup, const std::string& version, const config::Config& cfg) {
  static constexpr char kClearScrollback[] = "\x1b[3J";
  (void)!::write(2, kClearScrollback, sizeof kClearScrollback - 1);
  const meta prefs = metaGet();
  const std::string cwd = orEmpty(base::paths::Abs("."));
  std::shared_ptr<session::Manager> store;
  std::string storeError;
  session::ManagerOptions storeOpts;
  storeOpts.make_web_token = !prefs.WebDisabled;
  // Marking the store as seen waits for the disk; the first frame does not.
  storeOpts.defer_meta_write = true;
  if (auto opened = session::Manager::New(cwd, std::move(storeOpts)); opened.ok()) {
    store = opened.value();
  } else {
    storeError = opened.error().Message();
  }
  bool taken = false;
  if (store && !store->ResumeConversation()) {
    taken = true;
    (void)store->NewConversation();
  }
  panel p = startPanel(prefs, cfg, cwd, store);
  auto loader = prepareTools(cfg, cwd, store, prefs);
  auto mcpMgr = mcp::Manager::NewManager();

  SessionStart start{needsSetup, version, cfg, p.hub, p.srv, p.url, p.tokenFailed, store, cwd, mcpMgr, taken,
                     p.listenError, storeError};
  model m(std::move(start), SessionServices::Real());
  m.skillCatalog = skill::buildSkillCatalog(loader.get());
  m.skillLoader = loader;
  m.mcpManager = mcpMgr;
  const ExitParts exitParts{mcpMgr, [&m] { m.flushHistory(); }};
  term::ProgramOptions opts;
  // The loop has ended: the turn is abandoned as an interruption would leave
  // it, and every child ended before the terminal is written to again.
  opts.on_loop_end = [&m, &exitParts] {
    m.endSession();
    endChildren(exitParts, kChildrenBound);
  };
  term::Program prog(m, opts);
  m.reportSaveFailures([&prog](term::Msg msg) { return prog.TrySend(std::move(msg)); });
  // Before the first server starts, so that no hang-up finds one without
  // its owner's exit path. The keys are no signals in raw mode: interrupt
  // and quit come from outside, and end the session as termination does.
  (void)watchQuitSignals({SIGHUP, SIGTERM, SIGINT, SIGQUIT}, [&prog] { prog.RequestQuit(); }, exitParts,
                         kExitGrace);
  mcpMgr->ConnectAll();
  if (p.srv) p.srv->callbacks = panelCallbacks(prog);
  // The panel listens already; serving opens the HTTP library, which waits
  // until the first frame is out (a browser's connection waits in the
  // listening queue meanwhile), as does the store's meta.json.
  prog.AfterFirstFrame([srv = p.srv, store] {
    if (store) std::thread([store] { store->WriteMeta(); }).detach();
    if (srv) std::thread([srv] { (void)srv->Serve(); }).detach();
  });
  base::Status result = prog.Run();
  // The terminal is restored. Nothing here returns, so prog, m and the
  // statics stay for the threads that may still reach them.
  if (!result.ok()) {
    endChildren(exitParts, kChildrenBound);
    std::fprintf(stderr, "错误: %s\n", result.error().Message().c_str());
  }
  leaveThroughExit(exitStatus(result.ok() ? 0 : 1), exitParts);
}

}  // namespace mivra::tui
