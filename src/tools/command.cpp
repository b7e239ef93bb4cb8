#include "tools/command.h"

#include <algorithm>
#include <thread>

#include "base/text.h"
#include "tools/args.h"
#include "tools/command_foreground.h"
#include "tools/sandbox.h"
#include "tools/tool.h"

namespace mivra::tools {
namespace {

using namespace std::chrono_literals;

constexpr size_t kForegroundCap = 16384;
constexpr long long kDefaultLimitSeconds = 60;
// Far beyond any real limit; keeps the deadline arithmetic from overflowing.
constexpr long long kMaxLimitSeconds = 100LL * 365 * 24 * 3600;

struct Started {
  base::Process proc;
  std::shared_ptr<PipeDone> pipe_done;
};

// Starts the process with stdin from /dev/null and stdout and stderr joined
// into one pipe, copied into buf by a task of its own until every holder of
// the pipe's write end (the command and any child it left running) closed it.
base::Result<Started> startWithPipe(base::SpawnOptions opts, std::shared_ptr<LockedBuffer> buf) {
  opts.stdin_from = base::StdinFrom::kNull;
  opts.output = base::OutputTo::kJoint;
  base::Process proc = MIVRA_TRY(base::Spawn(opts));
  base::UniqueFd out = proc.TakeStdout();
  auto pipe_done = std::make_shared<PipeDone>();
  // Detached: ends at end of stream, which may come long after the caller has
  // returned (a background server); it owns everything it touches.
  std::thread([out = std::move(out), buf = std::move(buf), pipe_done] {
    char chunk[16384];
    while (true) {
      auto n = base::ReadSome(out.Get(), chunk, sizeof chunk);
      if (!n.ok() || *n == 0) break;
      buf->Write(std::string_view(chunk, *n));
    }
    pipe_done->Close();
  }).detach();
  return Started{std::move(proc), pipe_done};
}

// Registers a running (or exited but still writing) process and watches it.
std::string adoptBackground(Started started, std::shared_ptr<LockedBuffer> buf, base::Clock::time_point start,
                            std::optional<ExitResult> known_exit) {
  auto entry = BgRegistry::Global().Register(started.proc, std::move(buf), start);
  startWatcher(entry, std::move(known_exit), started.pipe_done);
  return entry->id();
}

std::string handoffText(std::string_view lead, const std::string& id) {
  const std::string q = base::Quote(id);
  return std::string(lead) + ",已**切到后台**(同一个进程继续运行,没杀重启)。\n句柄 id: " + id +
         "\n- 后续用 BashOutput(id=" + q + ") 读输出 / 查就绪;\n- 用完用 KillBash(id=" + q +
         ") 收尾;\n\n提示:下次启动 dev server / watch / daemon 这类常驻进程,**直接传 `run_in_background: true`**\n"
         "(无需在命令尾加 `&` / nohup)。";
}

// The process tree's kill: the whole group, then the process itself.
base::Status killProc(const base::Process& proc) { return proc.KillTree(); }

// Either an entry or the error text for the model.
struct Lookup {
  std::shared_ptr<BgProc> proc;
  std::string error;
};

Lookup lookupBg(const ArgTable& args) {
  const std::string id = argStr(args, "id");
  if (id.empty()) return {nullptr, "id 参数为空,请传 RunCommand 后台启动时返回的 id(形如 bash_1)"};
  auto proc = BgRegistry::Global().Find(id);
  if (!proc) return {nullptr, "没有 id 为 " + base::Quote(id) + " 的后台进程(可能已结束并被清理)"};
  return {std::move(proc), ""};
}

}  // namespace

bool isAutoBackgroundAllowed(std::string_view command) {
  command = base::TrimSpace(command);
  if (command.empty()) return false;
  const std::string_view first = command.substr(0, command.find_first_of(" \t&;|"));
  return first != "sleep";
}

ToolResult formatForegroundResult(std::string out, const ExitResult& exit) {
  if (exit) {
    if (!out.empty()) out += "\n";
    return Fail(out + "[exit] " + exit->String());
  }
  if (out.empty()) return {"(无输出)", true};
  if (out.size() <= kForegroundCap) return {std::move(out), true};
  out.resize(kForegroundCap);
  return {out + "\n... (输出被截断)", true};
}

ToolResult startBackground(std::string_view command, std::string_view cwd) {
  auto opts = sandboxCmd(command, cwd);
  if (!opts.ok()) return Fail("🛡️ 沙箱启动失败: " + opts.error().Message());
  auto buf = std::make_shared<LockedBuffer>();
  auto started = startWithPipe(std::move(*opts), buf);
  if (!started.ok()) return Fail("后台启动失败: " + started.error().Message());
  const std::string id = adoptBackground(std::move(*started), buf, base::Clock::now(), std::nullopt);
  const std::string q = base::Quote(id);
  return {"已在后台启动 (id: " + id + ")。\n- 用 BashOutput(id=" + q +
              ") 读输出并查看是否就绪;\n- 服务通常不会立刻就绪,稍等再读,或在命令里探活(如 curl);\n- 用完务必 KillBash(id=" +
              q + ") 结束,否则会一直占用端口/资源。",
          true};
}

ToolResult runForegroundWithAutoHandoff(std::string_view command, std::string_view cwd, long long limit_seconds) {
  auto opts = sandboxCmd(command, cwd);
  if (!opts.ok()) return Fail("🛡️ 沙箱启动失败: " + opts.error().Message());
  auto buf = std::make_shared<LockedBuffer>();
  // Registered from before the start while it runs here; released before a
  // hand-over to the background.
  ForegroundCommands::Entry foreground = ForegroundCommands::Global().Add();
  const base::Clock::time_point start = base::Clock::now();
  auto started = startWithPipe(std::move(*opts), buf);
  if (!started.ok()) return Fail("启动失败: " + started.error().Message());
  const base::Process proc = started->proc;
  foreground.Started(proc);
  const CommandTimings timings = CurrentCommandTimings();
  const auto limit_at = start + std::chrono::seconds(std::min(limit_seconds, kMaxLimitSeconds));
  const auto handoff_at = start + timings.handoff;
  bool handoff_armed = true;

  // The command ended with exit; its output is complete once the pipe closes.
  auto finish = [&](const base::ExitState& exit) -> ToolResult {
    if (started->pipe_done->WaitFor(timings.drain)) return formatForegroundResult(buf->Drain(), exitResultOf(exit));
    foreground.Release();
    const std::string id = adoptBackground(*started, buf, start, exitResultOf(exit));
    return {handoffText("命令已返回,但仍有子进程在后台占用输出", id), true};
  };

  while (true) {
    const auto next = handoff_armed ? std::min(handoff_at, limit_at) : limit_at;
    if (auto exit = proc.WaitFor(std::max(next - base::Clock::now(), base::Clock::duration::zero()))) {
      return finish(*exit);
    }
    const auto now = base::Clock::now();
    if (now >= limit_at) {
      (void)killProc(proc);
      proc.Wait();
      // The tail written just before the kill is still in flight in the pipe.
      started->pipe_done->WaitFor(timings.drain);
      return Fail(buf->Drain() + "\n超时(" + std::to_string(limit_seconds) + "s)");
    }
    if (handoff_armed && now >= handoff_at) {
      if (auto exit = proc.TryWait()) return finish(*exit);
      if (isAutoBackgroundAllowed(command)) {
        foreground.Release();
        const std::string id = adoptBackground(*started, buf, start, std::nullopt);
        return {handoffText("命令前台跑了 " + base::FormatDuration(timings.handoff) + " 仍未退出", id), true};
      }
      handoff_armed = false;
    }
  }
}

bool backgroundRequested(const nlohmann::json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (!v.is_string()) return false;
  const std::string& s = v.get_ref<const std::string&>();
  return s == "true" || s == "1" || s == "yes";
}

ToolResult RunCommand(const ArgTable& args) {
  const std::string command = argStr(args, "command");
  if (base::TrimSpace(command).empty()) return Fail("错误: command 参数为空");
  // Checked before the deny list: the shell would run only the text before the
  // NUL, which the list never judged on its own.
  if (command.find('\0') != std::string::npos) return Fail("错误: command 参数含有 NUL 字节,拒绝执行");
  if (base::Status verdict = SandboxCheck(command); !verdict.ok()) return Fail("🛡️ " + verdict.error().Message());
  const std::string cwd = argStr(args, "cwd");
  if (backgroundRequested(argValue(args, "run_in_background"))) return startBackground(command, cwd);
  long long limit = argInt(args, "timeout", kDefaultLimitSeconds);
  if (limit <= 0) limit = kDefaultLimitSeconds;
  return runForegroundWithAutoHandoff(command, cwd, limit);
}

ToolResult BashOutput(const ArgTable& args) {
  Lookup found = lookupBg(args);
  if (!found.proc) return Fail(std::move(found.error));
  std::string out = found.proc->buf().Drain();
  return {found.proc->StatusLine() + "\n" + (out.empty() ? std::string("(暂无新输出)") : out), true};
}

ToolResult KillBash(const ArgTable& args) {
  Lookup found = lookupBg(args);
  if (!found.proc) return Fail(std::move(found.error));
  BgProc& p = *found.proc;
  const bool done = p.Done();
  base::Status killed = base::Ok();
  if (!done) killed = killProc(p.proc());
  BgRegistry::Global().Remove(found.proc);
  const std::string out = p.buf().Drain();
  std::string text;
  if (!killed.ok()) {
    text = "结束 " + p.id() + " 时出错: " + killed.error().Message();
  } else if (done) {
    text = p.id() + " 已自行退出,已从列表移除。";
  } else {
    text = "已结束 " + p.id() + "。";
  }
  if (!out.empty()) text += "\n剩余输出:\n" + out;
  return {std::move(text), killed.ok()};
}

}  // namespace mivra::tools
