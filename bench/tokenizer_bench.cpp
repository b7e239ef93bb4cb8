// Throughput of the o200k_base token count on a few MB of mixed source code
// (the program's own sources, the C++ standard library headers, Chinese
// prose), and the same count by the tiktoken npm package run by node; the
// cost of the first count; and the estimate of a 20 MB tool argument of each
// kind of very long piece. The Ratio benchmark prints how many times faster
// (>1) our count is as the counter "speedup" (target: at least 3), after
// checking both agree; LongPiecesMatchTiktoken checks each kind of long
// piece against tiktoken.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "agent/compact.h"
#include "agent/tokenizer.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kCorpusBytes = 4 << 20;

void appendTree(std::string& out, const fs::path& dir, size_t cap) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    if (out.size() >= cap) return;
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    out += ss.str();
  }
}

const std::string& corpus() {
  static const std::string text = [] {
    std::string out;
    const fs::path root = MIVRA_SOURCE_DIR;
    appendTree(out, root / "src", kCorpusBytes / 4);
    const std::string before = out;
    std::ifstream prose(root / "tests/agent/testdata/o200k/chinese_prose.txt", std::ios::binary);
    std::stringstream ss;
    ss << prose.rdbuf();
    for (int i = 0; i < 200; ++i) out += ss.str();
    appendTree(out, "/usr/include/c++", kCorpusBytes);
    out.resize(std::min(out.size(), kCorpusBytes));
    return out;
  }();
  return text;
}

// First use: the whole cost of the first count, in a fresh child each
// time (registered first, so that no count has run in this process yet) (the rank table is read in place from the program's image; target: a
// few milliseconds).
// Runs fn in a fresh child process and returns the numbers it reports;
// -1 each when it reported nothing.
template <size_t N>
std::array<double, N> inChild(const std::function<std::array<double, N>()>& fn) {
  std::array<double, N> got;
  got.fill(-1);
  int fds[2];
  if (pipe(fds) != 0) return got;
  const pid_t pid = fork();
  if (pid == 0) {
    const std::array<double, N> out = fn();
    (void)!write(fds[1], out.data(), sizeof out);
    _exit(0);
  }
  close(fds[1]);
  (void)!read(fds[0], got.data(), sizeof got);
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return got;
}

void BM_O200kFirstCount(benchmark::State& state) {
  for (auto _ : state) {
    const auto got = inChild<2>([] {
      const auto t0 = std::chrono::steady_clock::now();
      const int64_t n = mivra::agent::EstTokens("hi");
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      return std::array<double, 2>{ms, static_cast<double>(n)};
    });
    state.SetIterationTime(got[0] / 1e3);
    state.counters["first_count_ms"] = got[0];
  }
}
BENCHMARK(BM_O200kFirstCount)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_O200kCount(benchmark::State& state) {
  const auto* enc = mivra::agent::O200kEncoder::Shared();
  if (enc == nullptr) {
    state.SkipWithError("no encoder");
    return;
  }
  int64_t tokens = 0;
  for (auto _ : state) tokens = enc->Count(corpus());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
  state.counters["tokens"] = static_cast<double>(tokens);
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(tokens) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_O200kCount)->Unit(benchmark::kMillisecond);

// A tool call with a 20 MB argument: MsgTokens of it, in a fresh process so
// that the peak memory it adds can be read (targets: under 1 s and under
// 100 MB). The kinds are the shapes that make one very long piece or long
// stretches without a safe cut.
enum Kind { kBase64, kMinified, kLetters, kRepeatedA, kSpaces, kChinese, kTabsNewlines, kEmoji, kKinds };
constexpr const char* kKindNames[kKinds] = {"base64", "minified", "letters", "repeated_a",
                                            "spaces", "chinese", "tabs_newlines", "emoji"};

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

// Common characters only, as in real prose: every byte pair between them
// occurs in some token, so a run of them is one long stretch.
constexpr char32_t kCommonChinese[] = U"的一是不了人我在有他这为之大来以个中上们";

// Appends text of the kind until out holds at least bytes.
void fillKind(std::string& out, int kind, size_t bytes) {
  uint32_t seed = 12345;
  const auto rnd = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  const std::string_view b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string_view js = "function(a,b){return a+b};var x=[1,2,3].map(function(y){return y*2});if(x){f(x)}";
  const std::string_view emoji[] = {"\U0001F600", "\U0001F44D", "\U0001F680", "\u2764\uFE0F", "\U0001F1EF\U0001F1F5"};
  while (out.size() < bytes) {
    switch (kind) {
      case kBase64: out += b64[rnd(64)]; break;
      case kMinified: out += js; break;
      case kLetters: out += static_cast<char>('a' + rnd(26)); break;
      case kRepeatedA: out += 'a'; break;
      case kSpaces: out += ' '; break;
      case kChinese: { static const char32_t common[] = U"的一是不了人我在有他这为之大来以个中上们"; appendUtf8(out, common[rnd(20)]); break; }
      case kTabsNewlines: out += rnd(3) ? '\t' : '\n'; break;
      case kEmoji: out += emoji[rnd(5)]; break;
    }
  }
}

// The argument text is built in place, so that the peak memory before the
// estimate holds nothing but the argument itself.
void fillHugeArgument(std::string& out, int kind) {
  constexpr size_t kBytes = 20 << 20;
  out.reserve(kBytes + 64);
  out = R"({"path":"big.txt","content":")";
  fillKind(out, kind, kBytes);
  out += R"("})";
}

long peakKilobytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_HugeToolArgument(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const auto got = inChild<3>([kind] {
      mivra::agent::ChatMessage m;
      m.Role = "assistant";
      m.ToolCalls.push_back({.ID = "c1", .Type = "function", .Function = {"Write", ""}});
      fillHugeArgument(m.ToolCalls[0].Function.Arguments, kind);
      mivra::agent::EstTokens("warm");
      const long before = peakKilobytes();
      const auto t0 = std::chrono::steady_clock::now();
      const int64_t n = mivra::agent::MsgTokens(m);
      const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      return std::array<double, 3>{sec, static_cast<double>(peakKilobytes() - before) / 1024, static_cast<double>(n)};
    });
    state.SetIterationTime(got[0]);
    state.counters["seconds"] = got[0];
    state.counters["extra_MB"] = got[1];
    state.counters["tokens"] = got[2];
    state.SetLabel(kKindNames[kind]);
  }
}
BENCHMARK(BM_HugeToolArgument)->DenseRange(0, kKinds - 1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The count of text by tokenizer_ref.js (tiktoken under node), or -1.
long long tiktokenCount(const std::string& text, int passes, double* seconds) {
  const fs::path file = fs::temp_directory_path() / ("mivra_tokenizer_bench_" + std::to_string(getpid()) + ".txt");
  {
    std::ofstream out(file, std::ios::binary);
    out << text;
  }
  const std::string cmd = "node '" MIVRA_SOURCE_DIR "/bench/tokenizer_ref.js' '" MIVRA_SOURCE_DIR
                          "/third_party/node_modules' '" +
                          file.string() + "' " + std::to_string(passes);
  long long tokens = -1;
  double secs = 0;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    if (fscanf(p, "%lld %lf", &tokens, &secs) != 2) tokens = -1;
    pclose(p);
  }
  fs::remove(file);
  if (seconds != nullptr) *seconds = secs;
  return tokens;
}

void BM_RatioToTiktokenNode(benchmark::State& state) {
  const int passes = 5;
  const auto* enc = mivra::agent::O200kEncoder::Shared();
  for (auto _ : state) {
    double refSeconds = 0;
    const long long refTokens = tiktokenCount(corpus(), passes, &refSeconds);
    if (refTokens < 0) {
      state.SkipWithError("node with the tiktoken package did not run");
      break;
    }
    int64_t tokens = enc->Count(corpus());  // warm-up, like the reference
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < passes; ++i) tokens = enc->Count(corpus());
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / passes;
    if (tokens != refTokens) {
      state.SkipWithError(("token counts differ: " + std::to_string(tokens) + " vs " + std::to_string(refTokens)).c_str());
      break;
    }
    state.counters["bytes"] = static_cast<double>(corpus().size());
    state.counters["tokens"] = static_cast<double>(tokens);
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["tiktoken_ms"] = refSeconds * 1e3;
    state.counters["speedup"] = refSeconds / ours;
  }
}
BENCHMARK(BM_RatioToTiktokenNode)->Iterations(1)->Unit(benchmark::kMillisecond);

// Each kind of the huge argument, at a size tiktoken still encodes in a few
// seconds (its merge is quadratic in a piece), long enough for every way our
// count takes through a long piece: the counts must be the same.
void BM_LongPiecesMatchTiktoken(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  std::string text = R"({"content":")";
  fillKind(text, kind, 40 << 10);
  text += R"("})";
  const auto* enc = mivra::agent::O200kEncoder::Shared();
  for (auto _ : state) {
    const long long want = tiktokenCount(text, 1, nullptr);
    if (want < 0) {
      state.SkipWithError("node with the tiktoken package did not run");
      break;
    }
    const int64_t got = enc->Count(text);
    if (got != want) {
      state.SkipWithError(("token counts differ: " + std::to_string(got) + " vs " + std::to_string(want)).c_str());
      break;
    }
    state.counters["tokens"] = static_cast<double>(got);
    state.SetLabel(kKindNames[kind]);
  }
}
BENCHMARK(BM_LongPiecesMatchTiktoken)->DenseRange(0, kKinds - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

