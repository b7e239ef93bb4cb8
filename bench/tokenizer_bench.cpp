// Throughput of the o200k_base token count on a few MB of mixed source code
// (the program's own sources, the C++ standard library headers, Chinese
// prose), and the same count by the tiktoken npm package run by node. The
// Ratio benchmark prints how many times faster (>1) our count is as the
// counter "speedup" (target: at least 3), after checking both agree.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "agent/compact.h"
#include "agent/tokenizer.h"
#include "base/embed.h"
#include "embed/o200k_base.h"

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

// First use: parsing the embedded vocabulary into the rank table.
void BM_O200kBuild(benchmark::State& state) {
  const auto* f = mivra::base::FindEmbedded(mivra::embed::o200k_base(), "o200k_base.json");
  for (auto _ : state) benchmark::DoNotOptimize(mivra::agent::O200kEncoder::FromVocabularyFile(f->data));
}
BENCHMARK(BM_O200kBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RatioToTiktokenNode(benchmark::State& state) {
  const fs::path file = fs::temp_directory_path() / "mivra_tokenizer_bench.txt";
  {
    std::ofstream out(file, std::ios::binary);
    out << corpus();
  }
  const int passes = 5;
  const std::string cmd = "node '" MIVRA_SOURCE_DIR "/bench/tokenizer_ref.js' '" MIVRA_SOURCE_DIR
                          "/third_party/node_modules' '" +
                          file.string() + "' " + std::to_string(passes);
  const auto* enc = mivra::agent::O200kEncoder::Shared();
  for (auto _ : state) {
    FILE* p = popen(cmd.c_str(), "r");
    long long refTokens = -1;
    double refSeconds = 0;
    if (p == nullptr || fscanf(p, "%lld %lf", &refTokens, &refSeconds) != 2) {
      if (p) pclose(p);
      state.SkipWithError("node with the tiktoken package did not run");
      break;
    }
    pclose(p);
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
  fs::remove(file);
}
BENCHMARK(BM_RatioToTiktokenNode)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
