/*
 * Builds a child's arguments and environment from RunOptions, runs the binary through
 * base::Capture and translates the outcome into a RunResult. Failures to start are reported in
 * spawn_error, not thrown.
 */
#include "tests/support/run_mivra.h"

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "base/files.h"
#include "base/process.h"

extern char** environ;

namespace mivra::testing {

namespace {

std::vector<std::string> childEnvironment(const RunOptions& opts) {
  auto overridden = [&](std::string_view entry) {
    // Compares whole names: the entry "HOME=/x" is overridden by HOME but not by HOM.
    std::string_view name = entry.substr(0, entry.find('='));
    return std::find(opts.unset_env.begin(), opts.unset_env.end(), name) != opts.unset_env.end() ||
           std::any_of(opts.env.begin(), opts.env.end(), [&](const auto& kv) { return kv.first == name; });
  };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!overridden(*e)) env.emplace_back(*e);
  }
  // Inherited entries of the same name were left out above, so the child sees one value. A name in
  // both unset_env and env ends up set.
  for (const auto& [k, v] : opts.env) env.push_back(k + "=" + v);
  return env;
}

}  // namespace

std::string MivraBinary() {
  const char* path = std::getenv("MIVRA_BINARY");
  return path == nullptr ? "" : path;
}

RunResult RunMivra(const RunOptions& opts) {
  // A child that exits before reading all of its input must not kill the test with SIGPIPE.
  static std::once_flag ignorePipe;
  // The disposition belongs to the whole process and stays in force after the first run.
  std::call_once(ignorePipe, [] { ::signal(SIGPIPE, SIG_IGN); });

  RunResult r;
  std::string bin = MivraBinary();
  if (bin.empty()) {
    r.spawn_error = "MIVRA_BINARY is not set";
    return r;
  }
  base::SpawnOptions spawn;
  spawn.argv = {bin};
  spawn.argv.insert(spawn.argv.end(), opts.args.begin(), opts.args.end());
  spawn.dir = opts.cwd.value_or("");
  spawn.env = childEnvironment(opts);
  // A pipe even when there is nothing to write: the program treats piped
  // input differently from a terminal or /dev/null.
  spawn.stdin_from = base::StdinFrom::kPipe;
  spawn.output = base::OutputTo::kSeparate;
  // On time-out the child's whole process group is killed.
  base::Result<base::Captured> c = base::Capture(opts.timeout, std::move(spawn), opts.stdin_text);
  // An error here means there is no captured output at all; a time-out arrives in c->status
  // instead, so its partial output is still kept below.
  if (!c.ok()) {
    r.spawn_error = c.error().Message();
    return r;
  }
  r.out = std::move(c->out);
  r.err = std::move(c->err);
  r.exit_code = c->state.ExitCode();
  r.term_signal = c->state.Signal();
  // Only a passed deadline counts as a time-out; another error in status leaves this false.
  r.timed_out = !c->status.ok() && c->status.error().Is(base::ErrDeadlineExceeded());
  return r;
}

RunResult RunMivra(std::vector<std::string> args) {
  RunOptions opts;
  opts.args = std::move(args);
  return RunMivra(opts);
}

bool WriteFlashConfig(const std::filesystem::path& home, const std::string& base_url) {
  const std::filesystem::path dir = home / ".mivra";
  // The file is tried only if the directory could be made. The modes keep both private to the
  // user, as the file holds a key.
  return base::MkdirAll(dir.string(), 0700).ok() &&
         base::WriteFile((dir / "model.yaml").string(),
                         "flash:\n  base_url: " + base_url + "\n  model: m-flash\n  api_key: k\n", 0600)
             .ok();
}

}  // namespace mivra::testing
