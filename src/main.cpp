// Program entry: the process-wide set-up every mode shares, then the mode.

#include <string>
#include <vector>

#include "term/interrupt.h"
#include "tui/entry.h"

extern const char kBuildVersion[];
extern const char kBuildRevision[];
extern const char kBuildTime[];

int main(int argc, char** argv) {
  mivra::term::IgnoreBrokenPipe();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return mivra::tui::Main(args, {kBuildVersion, kBuildRevision, kBuildTime});
}
