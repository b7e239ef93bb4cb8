// Program entry: only the first argument selects a mode.

#include <cstdio>
#include <string_view>
#include <vector>

extern const char kBuildVersion[];
extern const char kBuildRevision[];
extern const char kBuildTime[];

namespace {

int notBuiltYet(std::string_view mode) {
  std::fprintf(stderr, "mivra: %.*s is not built yet\n", static_cast<int>(mode.size()), mode.data());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::string_view first = args.empty() ? std::string_view() : args[0];

  if (first == "--version" || first == "-v" || first == "version") {
    std::printf("mivra %s (commit %s, built %s)\n", kBuildVersion, kBuildRevision, kBuildTime);
    return 0;
  }
  if (first == "__codegraph-build" && args.size() >= 2) return notBuiltYet("the code graph build");
  if (first == "upgrade") return notBuiltYet("upgrade");
  if (first == "exec") return notBuiltYet("exec");
  return notBuiltYet("the interactive session");
}
