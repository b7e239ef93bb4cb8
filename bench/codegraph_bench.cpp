// Indexing speed of the code graph against Universal Ctags, on the same files
// in one run: a copy of /usr/include plus a generated corpus of the other
// indexed languages. Both run as child processes; the counters give bytes
// indexed per second of wall time and per CPU-second (per core), so a tool
// that uses every core is compared fairly with one that uses a single core.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"
#include "codegraph/child_build.h"
#include "codegraph/walk.h"

namespace {

namespace fs = std::filesystem;

// n goes into the class names, so no two generated files declare the same class, while the method
// names repeat across classes and files. One file holds 12 classes of 8 methods, 96 in all, each
// with a plain call, a call through self and a dotted library call.
std::string pythonFile(int n) {
  std::string s = "import os\nfrom .base import Model\n\n";
  for (int c = 0; c < 12; ++c) {
    s += "class Item" + std::to_string(n) + "_" + std::to_string(c) + "(Model):\n";
    for (int m = 0; m < 8; ++m) {
      s += "    def method_" + std::to_string(m) + "(self, value):\n        total = helper_" + std::to_string(m) +
           "(value)\n        return self.other(total) + os.path.join('a', 'b')\n\n";
    }
  }
  return s;
}

std::string tsFile(int n) {
  std::string s = "import { Base } from './base';\n\n";
  for (int c = 0; c < 12; ++c) {
    s += "export class Widget" + std::to_string(n) + "_" + std::to_string(c) + " extends Base implements Shape {\n";
    for (int m = 0; m < 8; ++m) {
      s += "  render" + std::to_string(m) + "(x: number): number {\n    const y = compute(x, " + std::to_string(m) +
           ");\n    return this.draw(y) + helper(y);\n  }\n";
    }
    s += "}\n\n";
  }
  return s;
}

// A single class with 80 methods, where run calls handle0, so the loop has to produce at least one
// method for that call to have a target in the file.
std::string javaFile(int n) {
  std::string s = "package com.example.gen;\n\nimport java.util.List;\n\npublic class Service" + std::to_string(n) +
                  " extends Base implements Runnable {\n";
  for (int m = 0; m < 80; ++m) {
    s += "  public int handle" + std::to_string(m) + "(List<Integer> items) {\n    int sum = compute(items);\n    "
         "return process(sum) + items.size();\n  }\n";
  }
  return s + "  public void run() { handle0(null); }\n}\n";
}

std::string goFile(int n) {
  std::string s = "package gen\n\nimport \"fmt\"\n\ntype Server" + std::to_string(n) + " struct {\n\tName string\n\tPort int\n}\n\n";
  for (int m = 0; m < 80; ++m) {
    s += "func (s *Server" + std::to_string(n) + ") Handle" + std::to_string(m) +
         "(req string) error {\n\tv := process(req)\n\tfmt.Println(s.Name, v)\n\treturn nil\n}\n\n";
  }
  return s;
}

// Ten structs, each with an impl block of 8 functions. The text is only indexed, never compiled,
// so compute and helper! need no definition.
std::string rustFile(int n) {
  std::string s = "use std::fmt;\n\n";
  for (int c = 0; c < 10; ++c) {
    s += "pub struct Node" + std::to_string(n) + "_" + std::to_string(c) + " { value: i64 }\n\nimpl Display for Node" +
         std::to_string(n) + "_" + std::to_string(c) + " {\n";
    for (int m = 0; m < 8; ++m) {
      s += "    fn step" + std::to_string(m) + "(&self, x: i64) -> i64 { compute(x) + helper!(x) }\n";
    }
    s += "}\n\n";
  }
  return s;
}

// The corpus, made once per process and removed at exit.
class Corpus {
 public:
  // The first call pays for the copy and the generation. Both benchmarks reach it before their
  // timing loop starts, so that cost stays out of the measurements.
  static const Corpus& Get() {
    static Corpus c;
    return c;
  }
  ~Corpus() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the process.
    fs::remove_all(root_, ec);
  }
  const std::string& root() const { return root_; }
  const std::string& list() const { return list_; }
  int64_t bytes() const { return bytes_; }
  int64_t files() const { return files_; }

 private:
  Corpus() {
    std::string tmpl = (fs::temp_directory_path() / "mivra-codegraph-bench-XXXXXX").string();
    // mkdtemp writes the final name over the X's in tmpl, so root_ can be set only after it
    // succeeds.
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    root_ = tmpl;
    const fs::path inc = fs::path(root_) / "include";
    std::error_code ec;
    // A failed copy does not throw here. The walk below counts only what reached the disk, so the
    // totals still match the tree.
    fs::copy("/usr/include", inc, fs::copy_options::recursive | fs::copy_options::skip_symlinks, ec);
    const fs::path gen = fs::path(root_) / "gen";
    for (int i = 0; i < 400; ++i) {
      // Integer division puts 50 rounds in each folder: i from 0 to 49 gives pkg0 and i = 399
      // gives pkg7, with 250 files in each.
      const fs::path d = gen / ("pkg" + std::to_string(i / 50));
      fs::create_directories(d);
      // Each temporary stream closes at the end of its statement, so the file has its full size
      // when the walk reads it.
      std::ofstream(d / ("m" + std::to_string(i) + ".py")) << pythonFile(i);
      std::ofstream(d / ("w" + std::to_string(i) + ".ts")) << tsFile(i);
      std::ofstream(d / ("S" + std::to_string(i) + ".java")) << javaFile(i);
      std::ofstream(d / ("s" + std::to_string(i) + ".go")) << goFile(i);
      std::ofstream(d / ("n" + std::to_string(i) + ".rs")) << rustFile(i);
    }
    // The files the code graph reads, listed for ctags so both index the same bytes.
    list_ = root_ + "/files.list";
    // Closed when the constructor returns, so the list is complete before ctags can be given its
    // path.
    std::ofstream out(list_);
    const auto& reg = mivra::codegraph::DefaultRegistry();
    mivra::codegraph::WalkTree(root_, [&](const mivra::codegraph::WalkEntry& e) {
      using mivra::codegraph::WalkStep;
      if (S_ISDIR(e.st.st_mode)) return mivra::codegraph::shouldSkipDir(e.name) ? WalkStep::kSkipDir : WalkStep::kContinue;
      if (S_ISREG(e.st.st_mode) && e.st.st_size <= mivra::codegraph::kMaxFileBytes && reg.parserFor(e.path)) {
        out << e.path << "\n";
        bytes_ += e.st.st_size;
        files_++;
      }
      return WalkStep::kContinue;
    });
  }
  std::string root_, list_;
  int64_t bytes_ = 0, files_ = 0;
};

// The kernel adds a child to this total only once it has been waited for, and the total never
// resets, so callers subtract two readings.
double cpuSecondsOfChildren() {
  struct rusage ru {};
  getrusage(RUSAGE_CHILDREN, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Runs argv to its end in each iteration and reports throughput counters.
void runTimed(benchmark::State& state, const std::vector<std::string>& argv) {
  const Corpus& c = Corpus::Get();
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    const double cpu0 = cpuSecondsOfChildren();
    const auto t0 = std::chrono::steady_clock::now();
    mivra::base::SpawnOptions opts;
    opts.argv = argv;
    // ctags is told to write its tags to standard output, so the output is discarded for both
    // tools alike.
    opts.output = mivra::base::OutputTo::kNull;
    auto run = mivra::base::Capture(std::chrono::minutes(10), opts);
    // A failed run leaves before any counter is set, so no throughput is reported from partial
    // sums.
    if (!run.ok() || !run->status.ok()) {
      state.SkipWithError("run failed");
      return;
    }
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += cpuSecondsOfChildren() - cpu0;
  }
  // wall and cpu are sums over the iterations, so the bytes are multiplied to match. With 200 MB,
  // 2 iterations, 4 s of wall time and 16 s of CPU time, mb is 400, giving 100 MB/s, 25 MB/s/core
  // and 4 cores busy.
  const double mb = static_cast<double>(c.bytes()) / 1e6 * static_cast<double>(state.iterations());
  state.counters["MB"] = static_cast<double>(c.bytes()) / 1e6;
  state.counters["files"] = static_cast<double>(c.files());
  state.counters["MB/s"] = mb / wall;
  state.counters["MB/s/core"] = mb / cpu;
  state.counters["cores_busy"] = cpu / wall;
}

void BM_CodeGraphBuild(benchmark::State& state) {
  runTimed(state, {MIVRA_BINARY, "__codegraph-build", Corpus::Get().root(), "quick"});
}

void BM_UniversalCtags(benchmark::State& state) {
  runTimed(state, {"ctags", "-f", "-", "--fields=+n", "-L", Corpus::Get().list()});
}

// The work happens in child processes, so this process's own CPU time would say little; real time
// is reported instead.
BENCHMARK(BM_CodeGraphBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_UniversalCtags)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
