// A very long answer through the program as shipped: the interactive session
// on a pseudo-terminal (120 x 40), then `mivra exec`, each against the
// loopback model endpoint sending the same answer (5, 20 and 50 MiB of
// 64-byte lines in 64-byte pieces, all in one write, as fast as the program
// takes them in). Each prints
//   - session_s: from Enter until the answer's last line is on screen;
//     exec_s: from start until exec has ended; session_over_exec (the target
//     is about 1: the end arrives as fast as exec's);
//   - bytes_per_answer_byte: the session's peak resident memory above what
//     it held idle before Enter, over the answer's bytes (the target is at
//     most about 10); growth_per_answer_byte: the same above the peak with
//     a 1 MiB answer, which holds what a first turn costs besides its
//     answer (the target: the same at every size); peak_MiB, idle_MiB and
//     exec_peak_MiB as measured;
//   - echo_ms: from a key typed as the answer's first rows show until it
//     shows (the target: a frame or two; the answer is still arriving).
// MIVRA_BENCH_BINARY, when set, names another build of the program to
// measure the same way (the figures of an earlier commit, say).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/http_server.h"
#include "tests/support/model_script.h"

namespace {

using namespace mivra;
using Clock = std::chrono::steady_clock;

constexpr const char* kLastLine = "END-OF-THE-LONG-ANSWER";

// The program measured: MIVRA_BENCH_BINARY when set (to measure another
// build the same way), else the one built with the benchmark.
const char* program() {
  const char* other = std::getenv("MIVRA_BENCH_BINARY");
  return other != nullptr && *other != 0 ? other : MIVRA_BINARY;
}

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// bytes of 64-byte lines in 64-byte pieces, then the last line, all in one
// write.
testing::Answer longAnswer(size_t bytes) {
  std::vector<std::string> pieces(bytes / 64, std::string(63, 'x') + "\n");
  pieces.push_back(std::string("\n") + kLastLine + "\n");
  testing::Answer a = testing::TextAnswer(std::move(pieces));
  std::string all;
  for (const testing::Step& s : a.stream) all += s.data;
  a.stream = {testing::Step::Send(std::move(all))};
  return a;
}

// A scratch HOME whose model.yaml points both slots at base_url, and a
// workspace beside it; removed with the object.
struct Scratch {
  explicit Scratch(const std::string& baseURL)
      : dir(std::filesystem::temp_directory_path() / ("mivra-long-answer-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir / "home/.mivra");
    std::filesystem::create_directories(dir / "ws");
    std::ofstream yaml(dir / "home/.mivra/model.yaml");
    for (const char* slot : {"flash", "pro"}) {
      yaml << slot << ":\n  base_url: " << baseURL << "\n  model: m\n  api_key: k\n  context_window: 4194304\n";
    }
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
  std::string home() const { return (dir / "home").string(); }
  std::string ws() const { return (dir / "ws").string(); }

  std::filesystem::path dir;
};

// KiB of a /proc status field ("VmRSS:", "VmHWM:") of pid; 0 when unknown.
long statusKiB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  }
  return 0;
}

// The session proper: the child of the guard process the program starts as.
pid_t sessionOf(pid_t guard) {
  std::ifstream in("/proc/" + std::to_string(guard) + "/task/" + std::to_string(guard) + "/children");
  pid_t child = 0;
  return in >> child ? child : guard;
}

// The program's output as it comes, searched for texts; what it holds is
// bounded (only a tail long enough to find a text split between reads).
class PtyReader {
 public:
  explicit PtyReader(int fd) : fd_(fd) {}

  // Reads for at most d; true once text has been seen since the last Forget.
  bool Until(const std::string& text, std::chrono::milliseconds d) {
    const auto end = Clock::now() + d;
    char buf[1 << 16];
    while (true) {
      if (tail_.find(text) != std::string::npos) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      tail_.append(buf, static_cast<size_t>(n));
      if (tail_.size() > (1 << 20)) tail_.erase(0, tail_.size() - 4096);
    }
  }
  void Forget() { tail_.clear(); }

 private:
  int fd_;
  std::string tail_;
};

struct SessionRun {
  double seconds = 0;
  double echoMs = 0;
  double peakMiB = 0;
  double idleMiB = 0;
  std::string error;
};

SessionRun runSession(const Scratch& s) {
  SessionRun r;
  winsize size{40, 120, 0, 0};
  int fd = -1;
  const pid_t pid = forkpty(&fd, nullptr, nullptr, &size);
  if (pid == 0) {
    if (chdir(s.ws().c_str()) != 0) _exit(126);
    setenv("HOME", s.home().c_str(), 1);
    setenv("TERM", "xterm-256color", 1);
    execl(program(), program(), static_cast<char*>(nullptr));
    _exit(127);
  }
  PtyReader out(fd);
  // The status panel's workspace heading is drawn in the first full frame.
  if (!out.Until("\xe5\xb7\xa5\xe4\xbd\x9c\xe5\x8c\xba", std::chrono::seconds(30))) r.error = "no first frame";
  (void)out.Until("\x01", std::chrono::milliseconds(1500));  // settle: probes, colour query
  const pid_t session = sessionOf(pid);
  r.idleMiB = static_cast<double>(statusKiB(session, "VmRSS:")) / 1024;
  const auto t0 = Clock::now();
  if (r.error.empty() && write(fd, "go\r", 3) != 3) r.error = "could not type";
  if (r.error.empty() && !out.Until(std::string(40, 'x'), std::chrono::seconds(60))) r.error = "no answer";
  // A key typed while the answer arrives, once its first rows are drawn.
  bool ended = false;
  if (r.error.empty()) {
    ended = out.Until(kLastLine, std::chrono::milliseconds(0));
    out.Forget();
    const auto typed = Clock::now();
    if (write(fd, "zq", 2) == 2 && out.Until("zq", std::chrono::seconds(600))) {
      r.echoMs = secondsSince(typed) * 1000;
    } else {
      r.error = "the key never showed";
    }
  }
  if (r.error.empty() && !ended && !out.Until(kLastLine, std::chrono::seconds(900))) {
    r.error = "the answer's end never showed";
  }
  r.seconds = secondsSince(t0);
  r.peakMiB = static_cast<double>(statusKiB(session, "VmHWM:")) / 1024;
  if (session != pid) kill(session, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(fd);
  return r;
}

struct ExecRun {
  double seconds = 0;
  double peakMiB = 0;
  std::string error;
};

ExecRun runExec(const Scratch& s) {
  ExecRun r;
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(s.ws().c_str()) != 0) _exit(126);
    setenv("HOME", s.home().c_str(), 1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    execl(program(), program(), "exec", "go", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage use{};
  wait4(pid, &status, 0, &use);
  r.seconds = secondsSince(t0);
  r.peakMiB = static_cast<double>(use.ru_maxrss) / 1024;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) r.error = "exec failed";
  return r;
}

// The session's peak with a 1 MiB answer: what a first turn costs besides
// its answer (threads, the model client's libraries, the tokenizer's
// vocabulary), measured once.
double referencePeakMiB() {
  static const double peak = [] {
    testing::TestHttpServer server;
    server.Route(testing::kCompletions, longAnswer(size_t{1} << 20));
    Scratch scratch(server.Url(""));
    const SessionRun r = runSession(scratch);
    return r.error.empty() ? r.peakMiB : 0.0;
  }();
  return peak;
}

void BM_VeryLongAnswer(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  const double reference = referencePeakMiB();
  testing::TestHttpServer server;
  server.Route(testing::kCompletions, longAnswer(bytes));
  Scratch scratch(server.Url(""));
  SessionRun session;
  ExecRun exec;
  for (auto _ : state) {
    session = runSession(scratch);
    exec = runExec(scratch);
  }
  if (!session.error.empty() || !exec.error.empty()) {
    state.SkipWithError((session.error + " " + exec.error).c_str());
    return;
  }
  state.SetLabel(std::to_string(state.range(0)) + " MiB");
  state.counters["session_s"] = session.seconds;
  state.counters["exec_s"] = exec.seconds;
  state.counters["session_over_exec"] = session.seconds / exec.seconds;
  state.counters["peak_MiB"] = session.peakMiB;
  state.counters["idle_MiB"] = session.idleMiB;
  state.counters["bytes_per_answer_byte"] = (session.peakMiB - session.idleMiB) * (1 << 20) / static_cast<double>(bytes);
  if (reference > 0) {
    state.counters["growth_per_answer_byte"] =
        (session.peakMiB - reference) * (1 << 20) / static_cast<double>(bytes - (size_t{1} << 20));
  }
  state.counters["exec_peak_MiB"] = exec.peakMiB;
  state.counters["echo_ms"] = session.echoMs;
}
BENCHMARK(BM_VeryLongAnswer)->Arg(5)->Arg(20)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
