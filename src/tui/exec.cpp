#include "tui/exec.h"

#include <cstdio>
#include <cstdlib>

#include "base/text.h"
#include "platform/stdin.h"
#include "tui/leave.h"
#include "tui/startup_config.h"

namespace mivra::tui {

namespace {

constexpr char kUsage[] = "用法: mivra exec \"<任务>\"   (也可通过管道喂输入)\n";
constexpr char kNotConfigured[] =
    "错误: 尚未配置模型 / API key。先运行 `mivra`(交互式)完成配置,再用 exec。\n";

// Piped or redirected input, read whole; nothing for a terminal, an input
// that cannot be inspected, or a failed read.
std::optional<std::string> pipedInput() {
  auto is_char = platform::StdinIsCharDevice();
  if (!is_char.ok() || *is_char) return std::nullopt;
  auto text = platform::ReadAllStdin();
  if (!text.ok()) return std::nullopt;
  return std::move(text).value();
}

// The interface's way out: whatever the turn started ends with it.
[[noreturn]] void exitNow(int status) { leaveThroughExit(status, ExitParts{}); }

}  // namespace

std::string buildExecTask(const std::vector<std::string>& words, const std::optional<std::string>& piped) {
  std::string task(base::TrimSpace(base::Join(words, " ")));
  if (!piped) return task;
  const std::string_view extra = base::TrimSpace(*piped);
  if (extra.empty()) return task;
  if (task.empty()) return std::string(extra);
  return task.append("\n\n").append(extra);
}

void runExecAndExit(const std::vector<std::string>& args) {
  const std::string task = buildExecTask(args, pipedInput());
  if (task.empty()) {
    std::fputs(kUsage, stderr);
    exitNow(2);
  }
  auto loaded = loadOrEmptyConfig();
  if (!loaded.ok()) {
    std::fprintf(stderr, "错误: %s\n", loaded.error().Message().c_str());
    exitNow(1);
  }
  const config::Config& cfg = loaded->Cfg;
  // Keys play no part here: a model without a key fails in the request.
  if (loaded->NeedsSetup || (cfg.Flash.Model.empty() && cfg.Pro.Model.empty())) {
    std::fputs(kNotConfigured, stderr);
    exitNow(1);
  }
  base::Status run = RunExec(task, cfg);
  if (!run.ok()) {
    std::fprintf(stderr, "\nexec 失败: %s\n", run.error().Message().c_str());
    exitNow(1);
  }
  exitNow(0);
}

}  // namespace mivra::tui
