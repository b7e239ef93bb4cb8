// Grep and Glob over a generated tree of 30,000 source files, each timed
// against the usual command-line tool with the same search (ripgrep for Grep,
// fd or find for Glob). The counters carry the reference's time and the ratio
// ours / theirs; the outputs are compared before timing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/search_tools.h"

namespace {

using mivra::tools::FileArgs;
using mivra::tools::GlobFile;
using mivra::tools::GrepFile;

constexpr int kTopDirs = 30, kSubDirs = 20, kFilesPerDir = 50;  // 30,000 files
constexpr char kPattern[] = "needle_[0-9]+\\(";

// The generated tree, made once per process and removed at exit.
class Tree {
 public:
  static const Tree& Get() {
    static Tree t;
    return t;
  }
  const std::string& root() const { return root_; }
  ~Tree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

 private:
  Tree() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mivra-grep-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    root_ = tmpl;
    int n = 0;
    for (int t = 0; t < kTopDirs; ++t) {
      for (int s = 0; s < kSubDirs; ++s) {
        std::string dir = root_ + "/pkg" + std::to_string(t) + "/mod" + std::to_string(s);
        std::filesystem::create_directories(dir);
        for (int f = 0; f < kFilesPerDir; ++f, ++n) {
          const char* ext = f % 3 == 0 ? ".go" : f % 3 == 1 ? ".c" : ".txt";
          std::ofstream out(dir + "/file" + std::to_string(f) + ext);
          out << body(n);
        }
      }
    }
  }

  static std::string body(int n) {
    std::string s;
    for (int line = 0; line < 40; ++line) {
      s += "func handler_" + std::to_string(n) + "_" + std::to_string(line) +
           "(ctx context.Context, req *Request) (*Response, error) { return nil, nil }\n";
    }
    if (n % 300 == 7) s += "  x := needle_" + std::to_string(n) + "(ctx)\n";
    return s;
  }

  std::string root_;
};

std::string runCommand(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::multiset<std::string> lines(const std::string& text) {
  std::multiset<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.insert(l);
  return out;
}

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Best of a few runs of a shell command, in seconds.
double timeCommand(const std::string& cmd, int runs = 5) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    runCommand(cmd);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

template <typename Fn>
void timeOurs(benchmark::State& state, double reference, Fn fn) {
  double best = 1e9;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(fn());
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["best_ms"] = best * 1e3;
  state.counters["ref_best_ms"] = reference * 1e3;
  state.counters["ratio"] = best / reference;
}

void BM_GrepVsRipgrep(benchmark::State& state) {
  const std::string& root = Tree::Get().root();
  if (!have("rg")) {
    state.SkipWithError("rg is not installed (scripts/bootstrap installs ripgrep)");
    return;
  }
  FileArgs args = {{"pattern", kPattern}, {"path", root}};
  std::string rg = std::string("rg --no-config -n --no-heading --with-filename '") + kPattern + "' " + root;
  std::string ours = GrepFile(args).Output;
  if (lines(ours) != lines(runCommand(rg))) {
    state.SkipWithError("Grep and rg disagree");
    return;
  }
  state.counters["matches"] = static_cast<double>(lines(ours).size());
  timeOurs(state, timeCommand(rg + " >/dev/null"), [&] { return GrepFile(args).Output.size(); });
}
BENCHMARK(BM_GrepVsRipgrep)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_GlobVsFind(benchmark::State& state) {
  const std::string& root = Tree::Get().root();
  std::string ref = have("fdfind") ? "fdfind --no-ignore --hidden -t f -g '*.go' " + root
                                   : "find " + root + " -type f -name '*.go'";
  state.SetLabel(have("fdfind") ? "vs fd" : "vs find");
  FileArgs args = {{"pattern", "*.go"}, {"path", root}};
  std::string ours = GlobFile(args).Output;
  size_t theirs = lines(runCommand(ref)).size();
  // Glob prints the newest 200 and counts the rest in its last line.
  size_t cut = 0;
  if (auto at = ours.rfind("... 还有 "); at != std::string::npos) cut = std::strtoul(ours.c_str() + at + 11, nullptr, 10);
  size_t shown = lines(ours).size() - (cut > 0 ? 1 : 0);
  if (shown + cut != theirs) {
    state.SkipWithError("Glob and the reference disagree on the number of hits");
    return;
  }
  state.counters["hits"] = static_cast<double>(theirs);
  timeOurs(state, timeCommand(ref + " >/dev/null"), [&] { return GlobFile(args).Output.size(); });
}
BENCHMARK(BM_GlobVsFind)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
