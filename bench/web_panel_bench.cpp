// The terminal's streaming with the web panel under load: each streamed
// answer piece goes through the session's Update (which mirrors it to the
// panel's hub) and a frame, first with the panel serving nobody, then with
// 1,000 idle connections held open and 100 event streams being read.
// Targets: the loaded run costs the terminal less than 10% of its streaming
// speed, and resident memory stays under 100 MB. Both runs stream the same
// number of pieces into the same transcript: the frame's cost grows with the
// answer, so a run that streamed more would be measured on harder frames.

#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_session.h"
#include "tui/session_model.h"
#include "web/hub.h"
#include "web/server.h"

namespace {

using namespace mivra;

const std::string kToken = "0123456789abcdef0123456789abcdef";

double residentMB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The panel with its peers: idle sockets that never send a request, and
// event streams whose data one thread reads and drops.
class LoadedPanel {
 public:
  LoadedPanel(int port, int idle, int streams) {
    for (int i = 0; i < idle; ++i) {
      int fd = connectTo(port);
      if (fd >= 0) idle_.push_back(fd);
    }
    const std::string req = "GET /api/events?t=" + kToken + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (int i = 0; i < streams; ++i) {
      int fd = connectTo(port);
      if (fd < 0) continue;
      (void)!send(fd, req.data(), req.size(), MSG_NOSIGNAL);
      streams_.push_back(fd);
    }
    reader_ = std::thread([this] { read(); });
  }
  ~LoadedPanel() {
    stop_.store(true);
    reader_.join();
    for (int fd : idle_) close(fd);
    for (int fd : streams_) close(fd);
  }

 private:
  void read() {
    std::vector<pollfd> fds;
    for (int fd : streams_) fds.push_back(pollfd{fd, POLLIN, 0});
    char buf[65536];
    while (!stop_.load()) {
      if (poll(fds.data(), fds.size(), 50) <= 0) continue;
      for (auto& p : fds) {
        if (p.revents & POLLIN) (void)!recv(p.fd, buf, sizeof buf, MSG_DONTWAIT);
      }
    }
  }

  std::vector<int> idle_;
  std::vector<int> streams_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

void BM_StreamingWithPanel(benchmark::State& state) {
  auto hub = std::make_shared<web::Hub>("flash", "pro", "/tmp", "en");
  auto srv = std::make_shared<web::Server>(hub, kToken);
  auto url = srv->Listen("", 0);
  if (!url) {
    state.SkipWithError(url.error().Message().c_str());
    return;
  }
  const int port = std::stoi(url->substr(url->rfind(':') + 1));
  std::thread serving([&] { (void)srv->Serve(); });
  {
    std::unique_ptr<LoadedPanel> load;
    if (state.range(0) != 0) {
      load = std::make_unique<LoadedPanel>(port, 1000, 100);
      // Timed only once every stream is subscribed (bounded: a busy machine may be slow to accept).
      for (int i = 0; i < 1000 && hub->SubscriberCount() < 100; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto m = bench::IdleSession(hub);
    for (int i = 0; i < 200; ++i) m->appendChat(i % 2 ? "Assistant" : "You", "Paragraph " + std::to_string(i));
    m->input.SetValue("go");
    m->Update(term::KeyMsg{"enter", ""});
    auto ch = m->streamCh;
    for (auto _ : state) {
      m->Update(tui::streamReadMsg{ch, agent::StreamMsg(agent::TokenMsg{"word "})});
      benchmark::DoNotOptimize(m->View());
    }
    state.counters["subscribers"] = static_cast<double>(hub->SubscriberCount());
    state.counters["rss_MB"] = residentMB();
    state.counters["pieces/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  }
  srv->Close();
  serving.join();
}
// 0: the panel serves nobody; 1: 1,000 idle connections and 100 streams.
BENCHMARK(BM_StreamingWithPanel)->Arg(0)->Arg(1)->Iterations(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
