/*
 * Puts a shell script named docker into a temporary directory at the front of PATH, so code under
 * test that runs docker gets scripted results. The script and this class communicate through files
 * there: Set writes outcomes and state before a call, and the script appends its arguments to
 * calls.log, which Calls parses.
 */
#include "tests/support/fake_docker.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace mivra::testing {
namespace {

// Arguments are joined with the unit separator, one call per line, written
// with a single append so that concurrent calls never interleave.
constexpr const char* kScript = R"SH(#!/bin/sh
d=$(dirname "$0")
sep=$(printf '\037')
line=""
for a in "$@"; do line="$line$a$sep"; done
printf '%s\n' "$line" >> "$d/calls.log"
sub="$1"
[ -f "$d/$sub.sleep" ] && sleep "$(cat "$d/$sub.sleep")"
[ -f "$d/$sub.out" ] && cat "$d/$sub.out"
[ -f "$d/$sub.err" ] && cat "$d/$sub.err" >&2
rc=0
[ -f "$d/$sub.rc" ] && rc=$(cat "$d/$sub.rc")
case "$sub" in
  inspect)
    if [ "$2" = "-f" ]; then
      if [ -f "$d/state.running" ]; then echo true; exit 0; fi
      if [ -f "$d/state.exists" ]; then echo false; exit 0; fi
    else
      if [ -f "$d/state.running" ] || [ -f "$d/state.exists" ]; then echo '[{}]'; exit 0; fi
    fi
    echo "Error: No such object: $3" >&2
    exit 1 ;;
  run|start)
    [ "$rc" = 0 ] && touch "$d/state.exists" "$d/state.running"
    [ "$sub" = run ] && [ "$rc" = 0 ] && echo 0123456789abcdef ;;
  exec)
    echo "WORKDIR=$3"
    shift 6
    exec sh -c "$1" ;;
esac
exit "$rc"
)SH";

std::string pathWith(const std::string& dir) {
  const char* path = getenv("PATH");
  return dir + ":" + (path != nullptr ? path : "");
}

}  // namespace

// path_ is built from dir_, so dir_ has to stay declared first in the class.
FakeDocker::FakeDocker()
    : dir_(std::move(base::TempDir::Create("mivra-fake-docker-")).value()), path_("PATH", pathWith(dir_.path())) {
  Set("docker", kScript);
  // A newly written file is not executable, and the PATH lookup would pass over it.
  chmod(dir_.Sub("docker").c_str(), 0755);
}

void FakeDocker::Set(const std::string& name, const std::string& content) const {
  std::ofstream(dir_.Sub(name), std::ios::binary) << content;
}

void FakeDocker::ContainerStopped() const { Set("state.exists", ""); }

void FakeDocker::Uninstall() const {
  std::filesystem::remove(dir_.Sub("docker"));
  // PATH now holds just this directory, so a docker installed on the host is not found either.
  setenv("PATH", dir_.path().c_str(), 1);
}

std::vector<std::vector<std::string>> FakeDocker::Calls() const {
  std::vector<std::vector<std::string>> calls;
  // Before the first call there is no log; the stream then fails to open and the result is empty.
  std::ifstream in(dir_.Sub("calls.log"));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      // The script ends every argument with the separator, so empty arguments survive and nothing
      // is left over after the last one.
      if (line[i] == '\037') {
        args.push_back(line.substr(start, i - start));
        start = i + 1;
      }
    }
    calls.push_back(std::move(args));
  }
  return calls;
}

std::vector<std::vector<std::string>> FakeDocker::CallsOf(const std::string& sub) const {
  std::vector<std::vector<std::string>> out;
  for (auto& c : Calls()) {
    if (!c.empty() && c[0] == sub) out.push_back(std::move(c));
  }
  return out;
}

}  // namespace mivra::testing
