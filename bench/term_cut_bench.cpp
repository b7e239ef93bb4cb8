// Cost of cutting one long unbroken line into rows, as the viewport and code
// blocks do, and of decoding a long bracketed paste that arrives in terminal
// sized reads. Both must stay linear in their input: the per-byte time printed
// should not grow with the size argument.

#include <benchmark/benchmark.h>

#include <string>

#include "term/cut.h"
#include "term/input_decoder.h"

namespace {

using namespace mivra::term;

// One line without spaces, with a style and some wide characters in it.
std::string longLine(size_t bytes) {
  std::string line = "\x1b[32m";
  while (line.size() < bytes) line += "abcdefghij中文klmnopqrstuvwxyz0123456789";
  return line + "\x1b[0m";
}

void BM_CutRowsLongLine(benchmark::State& state) {
  const std::string line = longLine(static_cast<size_t>(state.range(0)));
  size_t rows = 0;
  for (auto _ : state) {
    auto out = CutRows(line, 80);
    rows = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_CutRowsLongLine)->Arg(100 << 10)->Arg(400 << 10)->Unit(benchmark::kMillisecond);

void BM_PasteInSmallReads(benchmark::State& state) {
  const std::string chunk(4096, 'p');
  const size_t reads = static_cast<size_t>(state.range(0)) / chunk.size();
  for (auto _ : state) {
    InputDecoder d;
    (void)d.Feed("\x1b[200~");
    for (size_t i = 0; i < reads; ++i) benchmark::DoNotOptimize(d.Feed(chunk));
    auto end = d.Feed("\x1b[201~");
    benchmark::DoNotOptimize(end);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PasteInSmallReads)->Arg(4 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
