#include "tui/entry.h"

#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "codegraph/child_build.h"
#include "tui/exec.h"
#include "tui/startup_config.h"

namespace mivra::tui {

namespace {

int notBuiltYet(std::string_view mode) {
  std::fprintf(stderr, "mivra: %.*s is not built yet\n", static_cast<int>(mode.size()), mode.data());
  return 1;
}

int runInteractive() {
  auto loaded = loadOrEmptyConfig();
  if (!loaded.ok()) {
    std::fprintf(stderr, "错误: %s\n", loaded.error().Message().c_str());
    return 1;
  }
  return notBuiltYet("the interactive session");
}

}  // namespace

int Main(const std::vector<std::string>& args, const BuildStamp& stamp) {
  const std::string_view first = args.empty() ? std::string_view() : std::string_view(args[0]);

  if (first == "--version" || first == "-v" || first == "version") {
    std::fputs(VersionLine(stamp).c_str(), stdout);
    return 0;
  }
  // Without a directory the word is no mode: the interactive session starts.
  if (first == "__codegraph-build" && args.size() >= 2) {
    return codegraph::BuildAndEncode(args[1], args.size() >= 3 ? args[2] : "quick", STDOUT_FILENO).ok() ? 0 : 1;
  }
  if (first == "upgrade") return notBuiltYet("upgrade");
  if (first == "exec") runExecAndExit(std::vector<std::string>(args.begin() + 1, args.end()));
  return runInteractive();
}

}  // namespace mivra::tui
