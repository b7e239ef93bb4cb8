// The interactive session against its frame budget of 16 ms:
//   - composing the frame of a 10,000-row transcript (View plus the renderer
//     writing the changed lines);
//   - one streamed answer piece (Update re-renders only the last segment);
//   - the real program on a pseudo-terminal: time from start to the first
//     frame, bytes written while idle, and resident memory when idle. Its
//     anchor: `vim -u NONE` on the same pseudo-terminal, started in turn with
//     it, to its first screen (target: the program's median at most 1.3 times
//     vim's).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_session.h"
#include "term/renderer.h"
#include "tui/session_model.h"

namespace {

using namespace mivra;
using Clock = std::chrono::steady_clock;

void BM_FrameOfTenThousandRows(benchmark::State& state) {
  auto m = bench::IdleSession();
  std::string content;
  for (int i = 0; i < 10000; ++i) content += "row " + std::to_string(i) + " of the transcript, some words here\n";
  m->chatViewport.SetContent(content);
  m->chatViewport.GotoBottom();
  term::Renderer r(120, 40);
  size_t bytes = 0;
  int i = 0;
  for (auto _ : state) {
    m->chatViewport.SetYOffset(m->chatViewport.MaxYOffset() - (i++ % 2));  // a changed frame each time
    term::View v = m->View();
    bytes += r.Render(v).size();
  }
  state.counters["bytes/frame"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FrameOfTenThousandRows)->Unit(benchmark::kMicrosecond);

void BM_StreamedPiece(benchmark::State& state) {
  auto m = bench::IdleSession();
  for (int i = 0; i < 200; ++i) m->appendChat(i % 2 ? "Assistant" : "You", "Paragraph **" + std::to_string(i) + "** text");
  m->input.SetValue("go");
  m->Update(term::KeyMsg{"enter", ""});
  auto ch = m->streamCh;
  for (auto _ : state) {
    m->Update(tui::streamReadMsg{ch, agent::StreamMsg(agent::TokenMsg{"word "})});
    benchmark::DoNotOptimize(m->View());
  }
}
BENCHMARK(BM_StreamedPiece)->Unit(benchmark::kMicrosecond);

struct Child {
  pid_t pid = -1;
  int fd = -1;
};

constexpr const char* kVim = "/usr/bin/vim";

// program is MIVRA_BINARY or kVim (started without a vimrc).
Child startOnPty(const std::string& home, const std::string& ws, const char* program = MIVRA_BINARY) {
  Child c;
  winsize size{40, 120, 0, 0};
  c.pid = forkpty(&c.fd, nullptr, nullptr, &size);
  if (c.pid == 0) {
    if (chdir(ws.c_str()) != 0) _exit(126);
    setenv("HOME", home.c_str(), 1);
    setenv("TERM", "xterm-256color", 1);
    if (program == kVim) {
      execl(kVim, kVim, "-u", "NONE", static_cast<char*>(nullptr));
    } else {
      execl(program, program, static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  return c;
}

void stop(Child& c) {
  kill(c.pid, SIGKILL);
  waitpid(c.pid, nullptr, 0);
  close(c.fd);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Reads what the program writes until text appears or d passes; appends to out.
bool readUntil(int fd, std::string& out, const std::string& text, std::chrono::milliseconds d) {
  const auto end = Clock::now() + d;
  char buf[65536];
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (poll(&p, 1, static_cast<int>(std::max<int64_t>(left, 0))) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    out.append(buf, static_cast<size_t>(n));
    if (!text.empty() && out.find(text) != std::string::npos) return true;
  }
  return false;
}

long residentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

void BM_ProgramStartAndIdle(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / ("mivra-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "home/.mivra");
  std::filesystem::create_directories(dir / "ws");
  {
    // An endpoint nobody listens on: nothing on the start path may wait for it.
    std::ofstream yaml(dir / "home/.mivra/model.yaml");
    yaml << "flash:\n  base_url: http://127.0.0.1:9/v1\n  model: m\n  api_key: k\n"
         << "pro:\n  base_url: http://127.0.0.1:9/v1\n  model: m\n  api_key: k\n";
  }
  const bool haveVim = access(kVim, X_OK) == 0;
  std::vector<double> firstFrames, vimFrames;
  double idleBytes = 0, rssMiB = 0;
  for (auto _ : state) {
    if (haveVim) {
      const auto t0 = Clock::now();
      Child v = startOnPty((dir / "home").string(), (dir / "ws").string(), kVim);
      std::string out;
      if (readUntil(v.fd, out, "Vi IMproved", std::chrono::seconds(10))) {
        vimFrames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
      stop(v);
    }
    const auto t0 = Clock::now();
    Child c = startOnPty((dir / "home").string(), (dir / "ws").string());
    std::string out;
    // The status panel's workspace heading is drawn in the first full frame.
    const bool drawn = readUntil(c.fd, out, "\xe5\xb7\xa5\xe4\xbd\x9c\xe5\x8c\xba", std::chrono::seconds(10));
    firstFrames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!drawn) state.SkipWithError("no first frame");
    std::string idle;
    readUntil(c.fd, idle, "", std::chrono::milliseconds(1500));  // settle: probes, colour query
    idle.clear();
    readUntil(c.fd, idle, "", std::chrono::milliseconds(2000));
    idleBytes = static_cast<double>(idle.size());
    rssMiB = static_cast<double>(residentKiB(c.pid)) / 1024.0;
    stop(c);
  }
  std::filesystem::remove_all(dir);
  state.counters["first_frame_ms"] = median(firstFrames);
  if (!vimFrames.empty()) {
    state.counters["vim_first_frame_ms"] = median(vimFrames);
    state.counters["first_frame_vs_vim"] = median(firstFrames) / median(vimFrames);
  }
  state.counters["idle_bytes_2s"] = idleBytes;
  state.counters["idle_rss_MiB"] = rssMiB;
}
BENCHMARK(BM_ProgramStartAndIdle)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
