// Throughput of our JSON writer against nlohmann's dump() on the same
// document: a conversation-like array of records with prose, code, non-ASCII
// text, numbers and nested objects. The Ratio benchmark prints how many times
// faster (>1) or slower (<1) our writer is, as the counter "speedup".

#include <chrono>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "base/json_writer.h"

namespace {

nlohmann::json makeDocument() {
  nlohmann::json doc = nlohmann::json::array();
  for (int i = 0; i < 500; ++i) {
    doc.push_back({
        {"role", i % 2 ? "assistant" : "user"},
        {"content", "Here is the change to main.cpp:\n\tif (a < b && c > d) { return \"x\"; }\n"
                    "说明:这个函数在输入为空时返回错误。 Done — line " + std::to_string(i)},
        {"tokens", i * 37},
        {"cost", i * 0.0125},
        {"tool_calls", nlohmann::json::array({{{"id", "call_" + std::to_string(i)},
                                               {"function", {{"name", "Read"}, {"arguments", R"({"path":"a.go"})"}}}}})},
    });
  }
  return doc;
}

const nlohmann::json& document() {
  static const nlohmann::json doc = makeDocument();
  return doc;
}

void BM_OurWriter(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = mivra::base::ToJson(document());
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_OurWriter);

void BM_NlohmannDump(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = document().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_NlohmannDump);

void BM_Ratio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    std::string a = mivra::base::ToJson(document());
    auto t1 = Clock::now();
    std::string b = document().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    ours += t1 - t0;
    theirs += t2 - t1;
  }
  state.counters["speedup"] = static_cast<double>(theirs.count()) / static_cast<double>(ours.count());
}
BENCHMARK(BM_Ratio);

}  // namespace
