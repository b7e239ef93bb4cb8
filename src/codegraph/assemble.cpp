/*
 * Turns a source tree into one raw graph and, for callers that want it, a rebuilt Graph. The
 * calling thread walks the tree, reads each file that has a parser and queues its content under a
 * running number, while worker threads parse. The results are merged in number order only after
 * the workers are joined, so thread timing does not change the order of symbols, references and
 * edges. Reaching a limit stops the walk and marks the result degraded, keeping what was read so
 * far.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/chan.h"
#include "base/fd.h"
#include "codegraph/walk.h"

namespace mivra::codegraph {
namespace {

// The file's bytes, or none when it is no longer a regular file of at most
// kMaxFileBytes: the size is checked again on the open descriptor, and
// O_NONBLOCK keeps a file swapped for a pipe from blocking the open.
std::optional<std::string> readSource(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  base::UniqueFd owned(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) return std::nullopt;
  // Sized by fstat, with one byte to spare to see a file that grew; it
  // still never exceeds the cap.
  std::string out;
  const size_t cap = static_cast<size_t>(kMaxFileBytes) + 1;
  out.resize(std::min(cap, static_cast<size_t>(st.st_size) + 1));
  size_t got = 0;
  for (;;) {
    // Only a file longer than fstat reported fills the buffer: 10 bytes get a buffer of 11, so the
    // read after the tenth byte returns 0 and ends the loop. A full buffer doubles, up to the cap.
    if (got == out.size()) {
      if (out.size() >= cap) break;
      out.resize(std::min(cap, out.size() * 2));
    }
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // The cap is one byte above the limit, so a file that grew past the limit during the read shows
  // up here.
  if (got > static_cast<size_t>(kMaxFileBytes)) return std::nullopt;
  out.resize(got);
  return out;
}

// The parser is borrowed from the registry, which must outlive the pool; path and content are
// owned, so the walk can move on at once.
struct Job {
  size_t seq;
  std::string rel;
  const Parser* parser;
  std::string content;
};

// Parses the jobs on every core and keeps each result under its sequence
// number; the walk thread merges them in order afterwards.
class ParsePool {
 public:
  ParsePool() : jobs_(256) {
    unsigned n = std::max(1u, std::thread::hardware_concurrency());
    // Threads start in the constructor body, when mu_ and results_, declared after workers_,
    // already exist.
    for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { work(); });
  }
  ~ParsePool() { Finish(); }
  void Add(Job j) { (void)jobs_.Send(std::move(j)); }
  void Finish() {
    jobs_.Close();
    for (auto& t : workers_) {
      // Lets the destructor repeat Finish after an explicit call without joining a thread twice.
      if (t.joinable()) t.join();
    }
  }
  // Hands out the map without the lock, so call it only after Finish has joined the workers.
  std::unordered_map<size_t, ParseResult>& Results() { return results_; }

 private:
  void work() {
    while (auto j = jobs_.Recv()) {
      // A file skipped here, or one that fails to parse, leaves a gap in the sequence numbers,
      // which the merge steps over.
      if (hasOverlongLine(j->content)) continue;
      if (static_cast<int64_t>(j->content.size()) >= kGeneratedCheckFrom && isGeneratedSource(j->content)) continue;
      auto parsed = j->parser->Parse(j->rel, j->content);
      if (!parsed.ok()) continue;
      std::lock_guard lock(mu_);
      results_.emplace(j->seq, std::move(parsed).take());
    }
  }
  base::Chan<Job> jobs_;
  std::vector<std::thread> workers_;
  std::mutex mu_;
  std::unordered_map<size_t, ParseResult> results_;  // guarded by mu_ until Finish
};

}  // namespace

base::Result<RawWalk> assembleRaw(const std::string& root, const std::vector<Edge>* precise_edges,
                                  const Registry& registry, const WalkLimits& limits) {
  struct stat rootSt {};
  if (::stat(root.c_str(), &rootSt) != 0) return base::ErrnoError("walk " + root, errno);
  if (!S_ISDIR(rootSt.st_mode)) return base::Error("walk " + root + ": not a directory");

  RawWalk out;
  int64_t files = 0, bytes = 0;
  const auto deadline = std::chrono::steady_clock::now() + limits.max_time;
  size_t seq = 0;
  ParsePool pool;
  WalkTree(root, [&](const WalkEntry& e) {
    // Checked before an entry is read, so the last file may overshoot: with max_bytes 100 and 90
    // read, a 50-byte file is still taken and the next entry stops the walk.
    if (files >= limits.max_files || bytes >= limits.max_bytes || std::chrono::steady_clock::now() >= deadline) {
      out.degraded = true;
      return WalkStep::kStop;
    }
    if (S_ISDIR(e.st.st_mode)) return shouldSkipDir(e.name) ? WalkStep::kSkipDir : WalkStep::kContinue;
    if (!S_ISREG(e.st.st_mode) || e.st.st_size > kMaxFileBytes) return WalkStep::kContinue;
    const Parser* p = registry.parserFor(e.path);
    if (!p) return WalkStep::kContinue;
    auto content = readSource(e.path);
    if (!content) return WalkStep::kContinue;
    files++;
    bytes += static_cast<int64_t>(content->size());
    pool.Add({seq++, e.rel, p, std::move(*content)});
    return WalkStep::kContinue;
  });
  pool.Finish();

  RawGraph& g = out.raw;
  std::vector<Edge> deferred;
  auto& results = pool.Results();
  for (size_t i = 0; i < seq; ++i) {
    auto it = results.find(i);
    if (it == results.end()) continue;
    ParseResult& r = it->second;
    std::move(r.Symbols.begin(), r.Symbols.end(), std::back_inserter(g.Symbols));
    std::move(r.Refs.begin(), r.Refs.end(), std::back_inserter(g.Refs));
    for (auto& edge : r.Edges) {
      // Go calls matched by name are only a stand-by: precise edges replace them, and without
      // precise edges they are appended last, so Go call edges end the list either way.
      if (edge.Kind == "call" && edge.File.ends_with(".go")) {
        if (!precise_edges) deferred.push_back(std::move(edge));
        continue;
      }
      g.Edges.push_back(std::move(edge));
    }
    results.erase(it);
  }
  if (precise_edges) {
    g.Edges.insert(g.Edges.end(), precise_edges->begin(), precise_edges->end());
  } else {
    std::move(deferred.begin(), deferred.end(), std::back_inserter(g.Edges));
  }
  return out;
}

base::Result<Assembled> assemble(const std::string& root, const std::vector<Edge>* precise_edges,
                                 const Registry& registry, const WalkLimits& limits) {
  RawWalk walk = MIVRA_TRY(assembleRaw(root, precise_edges, registry, limits));
  return Assembled{std::make_shared<Graph>(rebuildFromRaw(std::move(walk.raw))), walk.degraded};
}

}  // namespace mivra::codegraph
