// Saving and loading a conversation history of about 5 MB (many turns, tool
// output, reasoning, one image part) through the session store, as the event
// loop does after every history update. Each run prints the file size, the
// time per save and load, and the share of a 16 ms frame that time takes.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "session/history.h"

namespace {

using mivra::session::StoredMessage;

// Whole turns of four messages are added until the counted text reaches target_bytes. The check
// comes before each turn, so the last one may overshoot; a target of 20000 or less yields the
// system message alone. At 5 << 20, with roughly 7 KB of text a turn, that makes well over 600
// turns.
std::vector<StoredMessage> makeHistory(size_t target_bytes) {
  std::vector<StoredMessage> h;
  StoredMessage sys;
  sys.Role = "system";
  sys.Content = std::string(20000, 's');
  h.push_back(sys);
  const std::string code =
      "func main() {\n\tif a < b && c > d { fmt.Println(\"说明:这个函数在输入为空时返回错误\") }\n}\n";
  size_t bytes = sys.Content.size();
  for (int turn = 0; bytes < target_bytes; ++turn) {
    StoredMessage user;
    user.Role = "user";
    user.Content = "请修复第 " + std::to_string(turn) + " 个问题,并运行测试。";
    user.WorkingMode = "code";
    // Only the first turn carries the image, so its 300000 characters enter the size once, here
    // and in the sum below.
    if (turn == 0) {
      user.ContentParts.resize(1);
      user.ContentParts[0].Type = "image_url";
      user.ContentParts[0].ImageURL = mivra::session::StoredImageURL{"data:image/png;base64," + std::string(300000, 'A')};
      user.ImagePaths = {"/home/u/.mivra/ocr/cache/paste.png"};
    }
    StoredMessage call;
    call.Role = "assistant";
    call.ReasoningContent = "先读文件,再改。" + std::string(400, 'r');
    call.ToolCalls.push_back({"call_" + std::to_string(turn), "function", 0, {"Read", R"({"path":"main.go"})"}});
    StoredMessage out;
    out.Role = "tool";
    // Copied from the call just built, so each tool result names the call it answers.
    out.ToolCallID = call.ToolCalls[0].ID;
    out.Name = "Read";
    for (int i = 0; i < 60; ++i) out.Content += code;
    StoredMessage answer;
    answer.Role = "assistant";
    answer.Content = "已修复。" + std::string(600, 'a');
    // Counts the main text only; ids, names, paths and encoding overhead are left out, so the
    // file's size differs from this sum.
    bytes += user.Content.size() + call.ReasoningContent.size() + out.Content.size() + answer.Content.size() +
             (turn == 0 ? 300000 : 0);
    h.insert(h.end(), {user, call, out, answer});
  }
  return h;
}

struct Fixture {
  // Declared before path, whose initializer uses it: members are initialized in declaration order.
  mivra::base::TempDir dir = std::move(mivra::base::TempDir::Create("mivra-bench-").value());
  std::vector<StoredMessage> history = makeHistory(5 << 20);
  std::string path = dir.Sub("history.gob");
};

// Built on first use and then shared by the benchmarks, which call it before their loops to keep
// the building out of the timings.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void report(benchmark::State& state, size_t file_bytes) {
  state.counters["file_MB"] = static_cast<double>(file_bytes) / (1 << 20);
  state.counters["messages"] = static_cast<double>(fixture().history.size());
  // The inverted rate is elapsed time / (iterations * 0.016): 100 saves in 0.8 s give 0.8 / 1.6 =
  // 0.5, half a frame each.
  state.counters["frame_share"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 0.016, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file_bytes));
}

void BM_SaveHistory5MB(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto st = mivra::session::WriteHistoryFile(f.path, f.history);
    if (!st.ok()) state.SkipWithError(st.error().Message().c_str());
  }
  report(state, std::filesystem::file_size(f.path));
}
BENCHMARK(BM_SaveHistory5MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadHistory5MB(benchmark::State& state) {
  Fixture& f = fixture();
  // Written here, untimed, so that loading also works when the save benchmark is filtered out.
  if (!mivra::session::WriteHistoryFile(f.path, f.history).ok()) state.SkipWithError("save failed");
  for (auto _ : state) {
    auto loaded = mivra::session::ReadHistoryFile(f.path);
    // Compares the message count, not the contents.
    if (!loaded.ok() || loaded->size() != f.history.size()) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded);
  }
  report(state, std::filesystem::file_size(f.path));
}
BENCHMARK(BM_LoadHistory5MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Encodes in memory without touching the file, so file_MB here is the length of the last encoded
// body.
void BM_EncodeHistory5MB(benchmark::State& state) {
  Fixture& f = fixture();
  size_t size = 0;
  for (auto _ : state) {
    std::string body = mivra::session::EncodeHistory(f.history);
    size = body.size();
    benchmark::DoNotOptimize(body);
  }
  report(state, size);
}
BENCHMARK(BM_EncodeHistory5MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
