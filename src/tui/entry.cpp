#include "tui/entry.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "codegraph/child_build.h"
#include "term/tty.h"
#include "tui/exec.h"
#include "tui/lang.h"
#include "tui/session.h"
#include "tui/startup_config.h"
#include "tui/upgrade.h"

namespace mivra::tui {

namespace {

int runInteractive(const std::string& version) {
  // First, while the process has a single thread.
  term::GuardTerminalFromCrashes(STDIN_FILENO, STDOUT_FILENO);
  auto loaded = loadOrEmptyConfig();
  if (!loaded.ok()) {
    std::fprintf(stderr, "错误: %s\n", loaded.error().Message().c_str());
    return 1;
  }
  Run(loaded.value().NeedsSetup, version, loaded.value().Cfg);
}

}  // namespace

int Main(const std::vector<std::string>& args, const BuildStamp& stamp) {
  const std::string_view first = args.empty() ? std::string_view() : std::string_view(args[0]);

  if (first == "--version" || first == "-v" || first == "version") {
    std::fputs(VersionLine(stamp).c_str(), stdout);
    // Nothing here started anything an exit handler ends: the static
    // objects' destructors would only touch pages to free memory.
    std::fflush(stdout);
    std::_Exit(0);
  }
  // After the version line, which needs no preferences from disk.
  InitLang();
  // Without a directory the word is no mode: the interactive session starts.
  if (first == "__codegraph-build" && args.size() >= 2) {
    return codegraph::BuildAndEncode(args[1], args.size() >= 3 ? args[2] : "quick", STDOUT_FILENO).ok() ? 0 : 1;
  }
  if (first == "upgrade") {
    if (auto st = RunUpgrade(); !st.ok()) {
      std::fprintf(stderr, "升级失败: %s\n", st.error().Message().c_str());
      return 1;
    }
    return 0;
  }
  if (first == "exec") runExecAndExit(std::vector<std::string>(args.begin() + 1, args.end()));
  return runInteractive(std::string(stamp.Version));
}

}  // namespace mivra::tui
