// Grep and Glob over a generated tree of 30,000 source files, each timed
// against the usual command-line tool with the same search (ripgrep for Grep,
// fd or find for Glob). The counters carry the reference's time and the ratio
// ours / theirs; the outputs are compared before timing.
//
// Grep is also timed on a real tree: a copy of /usr/include and the text files
// of /usr/share, against rg at its default thread count and with both held to
// two CPUs. Each round runs ours and rg back to back; the counters are medians.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "tools/search_tools.h"

namespace {

using mivra::tools::FileArgs;
using mivra::tools::GlobFile;
using mivra::tools::GrepFile;

constexpr int kTopDirs = 30, kSubDirs = 20, kFilesPerDir = 50;  // 30,000 files
constexpr char kPattern[] = "needle_[0-9]+\\(";

// A new folder in the temporary directory, removed with its contents when
// the owner goes.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The generated tree, made once per process and removed at exit.
class Tree {
 public:
  static const Tree& Get() {
    static Tree t;
    return t;
  }
  const std::string& root() const { return dir_.path(); }

 private:
  Tree() {
    int n = 0;
    for (int t = 0; t < kTopDirs; ++t) {
      for (int s = 0; s < kSubDirs; ++s) {
        std::string dir = root() + "/pkg" + std::to_string(t) + "/mod" + std::to_string(s);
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

  TempDir dir_{"mivra-grep-bench-"};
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

// A copy of the machine's headers and shared text files, made once per process
// and removed at exit. Only what both tools read alike is copied: regular
// files under 1 MiB with no NUL byte (rg skips those as binary) and no byte
// order mark (rg transcodes those), outside the directories Grep never enters.
class RealTree {
 public:
  static const RealTree& Get() {
    static RealTree t;
    return t;
  }
  const std::string& root() const { return dir_.path(); }
  size_t files() const { return files_; }

 private:
  RealTree() {
    copyText("/usr/include", root() + "/include");
    copyText("/usr/share", root() + "/share");
  }

  static bool isText(const std::string& body) {
    if (body.find('\0') != std::string::npos) return false;
    for (std::string_view bom : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
      if (body.compare(0, bom.size(), bom) == 0) return false;
    }
    return true;
  }

  void copyText(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(to, ec);
    fs::recursive_directory_iterator it(from, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      std::string target = to.string() + it->path().string().substr(from.string().size());
      if (it->is_symlink(ec)) continue;
      if (it->is_directory(ec)) {
        if (name == ".git" || name == "node_modules" || name == "vendor") it.disable_recursion_pending();
        else fs::create_directory(target, ec);
        continue;
      }
      if (!it->is_regular_file(ec) || it->file_size(ec) >= 1024 * 1024) continue;
      auto body = mivra::base::ReadFile(it->path().string());
      if (!body.ok() || !isText(*body)) continue;
      std::ofstream(target, std::ios::binary) << *body;
      ++files_;
    }
  }

  TempDir dir_{"mivra-grep-real-"};
  size_t files_ = 0;
};

// Runs argv without a shell and returns its standard output.
std::string capture(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t acts;
  posix_spawn_file_actions_init(&acts);
  posix_spawn_file_actions_adddup2(&acts, fds[1], 1);
  posix_spawn_file_actions_addopen(&acts, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &acts, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&acts);
  close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buf[1 << 16];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
      if (n > 0) out.append(buf, static_cast<size_t>(n));
      else if (errno != EINTR) break;
    }
    int status;
    waitpid(pid, &status, 0);
  }
  close(fds[0]);
  return out;
}

// One line of rg --null output: the path ends at a NUL, the line number at
// the next colon.
struct RgLine {
  std::vector<std::string_view> segments;  // of the path, for the walk order
  long number;
  std::string_view path, text;
};

// What Grep prints for the matches rg found: in walk order (per directory by
// the bytes of the names, depth first), the carriage return before a line end
// dropped, cut after 200 lines.
std::string asGrepOutput(const std::string& rg) {
  std::vector<RgLine> all;
  for (size_t at = 0; at < rg.size();) {
    size_t nl = rg.find('\n', at), nul = rg.find('\0', at);
    if (nl == std::string::npos || nul == std::string::npos) break;
    RgLine l;
    l.path = std::string_view(rg).substr(at, nul - at);
    char* after;
    l.number = std::strtol(rg.c_str() + nul + 1, &after, 10);
    size_t text = static_cast<size_t>(after - rg.c_str()) + 1;
    while (nl < rg.size() && nl < text) nl = rg.find('\n', nl + 1);  // a path with a newline
    l.text = std::string_view(rg).substr(text, nl - text);
    if (!l.text.empty() && l.text.back() == '\r') l.text.remove_suffix(1);
    for (size_t s = 0; s <= l.path.size();) {
      size_t slash = std::min(l.path.find('/', s), l.path.size());
      l.segments.push_back(l.path.substr(s, slash - s));
      s = slash + 1;
    }
    all.push_back(std::move(l));
    at = nl + 1;
  }
  std::sort(all.begin(), all.end(), [](const RgLine& a, const RgLine& b) {
    return a.segments != b.segments ? a.segments < b.segments : a.number < b.number;
  });
  std::string out;
  for (size_t i = 0; i < all.size() && i < mivra::tools::kGrepMaxMatches; ++i) {
    out.append(all[i].path).append(":").append(std::to_string(all[i].number)).append(":");
    out.append(all[i].text).push_back('\n');
  }
  if (all.size() > mivra::tools::kGrepMaxMatches) out += "... 结果被截断\n";
  return out.empty() ? "无匹配" : out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Holds the calling thread, and the threads and processes it starts, to the
// first n CPUs it may use; n 0 leaves it as it is. The old set comes back at
// the end of the scope.
class CpuLimit {
 public:
  explicit CpuLimit(int n) {
    sched_getaffinity(0, sizeof old_, &old_);
    if (n == 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < CPU_SETSIZE && n > 0; ++cpu) {
      if (CPU_ISSET(cpu, &old_)) {
        CPU_SET(cpu, &set);
        --n;
      }
    }
    sched_setaffinity(0, sizeof set, &set);
  }
  ~CpuLimit() { sched_setaffinity(0, sizeof old_, &old_); }

 private:
  cpu_set_t old_;
};

struct RealCase {
  const char* name;
  const char* pattern;
};
// A rare literal, a literal common enough to reach the cut, a regular
// expression with classes, and a case-insensitive literal.
const RealCase kRealCases[] = {
    {"rare_literal", "PTHREAD_MUTEX_ROBUST_NP"},
    {"common_literal", "include"},
    {"class_regex", "[A-Z][a-z]+Exception[A-Z][a-z]+\\("},
    {"ignore_case", "(?i)xdg_config_home"},
};

// state.range(0): the case; state.range(1): CPUs (0 for all).
void BM_GrepRealTree(benchmark::State& state) {
  const RealCase& c = kRealCases[state.range(0)];
  int cpus = static_cast<int>(state.range(1));
  state.SetLabel(std::string(c.name) + (cpus ? " on " + std::to_string(cpus) + " CPUs" : " on all CPUs"));
  if (!have("rg")) {
    state.SkipWithError("rg is not installed (scripts/bootstrap installs ripgrep)");
    return;
  }
  const RealTree& tree = RealTree::Get();
  std::vector<std::string> rg = {"rg", "--no-config", "-uu", "-n", "--no-heading", "--with-filename", "--null",
                                 "--color=never"};
  if (cpus) rg.insert(rg.end(), {"-j", std::to_string(cpus)});
  rg.insert(rg.end(), {"-e", c.pattern, tree.root()});
  FileArgs args = {{"pattern", c.pattern}, {"path", tree.root()}};
  CpuLimit limit(cpus);
  std::string ours = GrepFile(args).Output;
  if (ours != asGrepOutput(capture(rg))) {
    state.SkipWithError("Grep and rg disagree");
    return;
  }
  std::vector<double> mine, theirs;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(GrepFile(args).Output.size());
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(capture(rg).size());
    auto t2 = std::chrono::steady_clock::now();
    mine.push_back(std::chrono::duration<double>(t1 - t0).count());
    theirs.push_back(std::chrono::duration<double>(t2 - t1).count());
    state.SetIterationTime(mine.back());
  }
  state.counters["files"] = static_cast<double>(tree.files());
  state.counters["lines"] = static_cast<double>(std::count(ours.begin(), ours.end(), '\n'));
  state.counters["median_ms"] = median(mine) * 1e3;
  state.counters["ref_median_ms"] = median(theirs) * 1e3;
  state.counters["ratio"] = median(mine) / median(theirs);
}
BENCHMARK(BM_GrepRealTree)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);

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
