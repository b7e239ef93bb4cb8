// A streamed answer through the session's update and view path, as the event
// loop drives it: every 4-byte piece is a turn message given to Update, and
// frames (View) are composed
//   - timed: whenever 16 ms have passed since the last one, as the program
//     does, with pieces arriving at 20,000 a second (sleeping in between,
//     which costs no CPU time);
//   - paced: once every 64 pieces, what the 16 ms frame interval gives for an
//     endpoint sending 4,000 pieces a second (counted, not timed).
// Answers: an 84 KB API reference and a 1 MiB answer of mixed Markdown;
// and at 400 KB, answers whose open block is long or that hold "]:" in
// code: one fenced code block (a whole file), one paragraph of soft-wrapped
// lines, short sections of Python that slices lists, and one line without
// spaces (base64).
// Each prints
//   - cpu_ratio: the stream's CPU time over that of the whole answer arriving
//     in one piece and drawn once (the target is at most 3);
//   - end_over_start: CPU per piece over the last tenth of the answer over
//     the same over the first tenth, frames included, the final frame after
//     the last piece not (the target is at most 2);
//   - frames and frame_us: how many frames, and their mean cost;
//   - update_us_per_piece: the stream's CPU time outside frames per piece,
//     what taking one piece in costs the loop (building the message
//     included; in the timed runs also the waking between batches).
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <string>
#include <thread>

#include "bench/bench_session.h"
#include "tui/session_model.h"

namespace {

using namespace mivra;

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A session whose turn has started and waits for its answer.
std::unique_ptr<tui::model> newSession() {
  auto m = bench::IdleSession();
  m->input.SetValue("go");
  m->Update(term::KeyMsg{"enter", ""});
  return m;
}

// One section of an API reference: heading, prose with inline code and
// links, a parameter table, a list, a code example.
std::string apiSection(int i) {
  const std::string n = std::to_string(i);
  return "## `client.resource" + n + ".list(params)`\n\n"
         "Returns a page of **resource" + n + "** objects, newest first. Use `cursor` from the previous page "
         "to continue; see [pagination](https://example.com/docs/pagination) for details. Calls are "
         "rate-limited to *60 per minute* per key.\n\n"
         "| Parameter | Type | Default | Description |\n|---|---|---|---|\n"
         "| `limit` | integer | 20 | Items per page, 1 to 100. |\n"
         "| `cursor` | string | — | Where the previous page ended. |\n"
         "| `order` | `asc` \\| `desc` | `desc` | Sort order by creation time. |\n\n"
         "Errors:\n\n- `401` when the key is missing or revoked\n- `429` when the rate limit is reached\n"
         "- `5xx` on a server fault; retry with backoff\n\n"
         "```python\nfrom example import Client\n\nclient = Client(api_key=\"...\")\n"
         "page = client.resource" + n + ".list(limit=50)\nfor item in page.data:\n    print(item.id, item.created_at)\n"
         "while page.has_more:\n    page = client.resource" + n + ".list(cursor=page.next_cursor)\n```\n\n"
         "> Note: deleted objects are not listed.\n\n";
}

// One part of a long mixed answer: prose, a nested list, a quote, a Go code
// block, a rule, a numbered list and a longer paragraph.
std::string mixedPart(int i) {
  const std::string n = std::to_string(i);
  return "### Step " + n + "\n\n"
         "The handler for step " + n + " reads the request, checks `ctx.Err()` and writes the answer. "
         "It keeps *no* state between calls, so **retries are safe**; the ~~old~~ new path is described below.\n\n"
         "- parse the input\n  - reject empty bodies\n  - cap the size at 1 MiB\n- call the store\n- write JSON\n\n"
         "> A quote about step " + n + ": measure before you optimise.\n\n"
         "```go\nfunc handle" + n + "(w http.ResponseWriter, r *http.Request) {\n"
         "\tif err := r.Context().Err(); err != nil {\n\t\treturn\n\t}\n"
         "\tbody, _ := io.ReadAll(io.LimitReader(r.Body, 1<<20))\n\tw.Write(body)\n}\n```\n\n"
         "1. build\n2. test\n3. ship\n\n---\n\n"
         "Finally, a longer paragraph that wraps over several lines of the chat column, with a `code span`, "
         "an [inline link](https://example.com/" + n + ") and some emphasis in _the middle_ of it, so that the "
         "inline renderer and the wrapper both have work to do on every line of it.\n\n";
}

// One function of a Python file.
std::string pythonFunction(int i) {
  const std::string n = std::to_string(i);
  return "def handle_" + n + "(request, items):\n"
         "    \"\"\"Answer request " + n + " from the items it names.\"\"\"\n"
         "    total = 0\n    for item in items:\n        if item.id == request.id:\n"
         "            total += item.size * " + n + "\n    return {\"id\": request.id, \"total\": total}\n\n";
}

// One line of a long paragraph, soft-wrapped as a model writes it.
std::string paragraphLine(int i) {
  const std::string n = std::to_string(i);
  return "Line " + n + " of the explanation goes on with `a code span`, *some emphasis* and plain words "
         "until the end.\n";
}

// A short section whose Python slices and indexes lists.
std::string slicedPythonSection(int i) {
  const std::string n = std::to_string(i);
  return "### Step " + n + "\n\nSkip the header row, then keep the rows that have a value:\n\n"
         "```python\nfor x in items[1:]:\n    if x[0]:\n        rows.append(x[" + n + ":])\n"
         "print(rows[-1][:3])\n```\n\n";
}

// Base64-like text: letters, digits, '+' and '/'.
std::string base64Chunk(int i) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out(64, 'A');
  for (size_t k = 0; k < out.size(); ++k) out[k] = kAlphabet[(static_cast<size_t>(i) * 31 + k * 7) % 64];
  return out;
}

std::string build(std::string (*part)(int), size_t bytes) {
  std::string out;
  for (int i = 0; out.size() < bytes; ++i) out += part(i);
  out.resize(bytes);
  return out;
}

term::Msg token(const tui::model& m, std::string text) {
  return tui::streamReadMsg{m.streamCh, agent::StreamMsg(agent::TokenMsg{std::move(text)})};
}

// The answer in one piece, drawn once.
double wholeCpu(const std::string& answer) {
  auto m = newSession();
  const double t0 = cpuSeconds();
  m->Update(token(*m, answer));
  benchmark::DoNotOptimize(m->View());
  return cpuSeconds() - t0;
}

struct StreamCost {
  double total = 0;  // CPU seconds
  size_t pieces = 0;
  double startPerPiece = 0;
  double endPerPiece = 0;
  int frames = 0;
  double frameSeconds = 0;
};

enum class Frames { kTimed, kPaced };

// Pieces arrive at this rate in the timed runs: the intake the terminal
// must keep up with, and slow enough that the first and last tenths of an
// answer each hold dozens of 16 ms frames.
constexpr double kTimedPiecesPerSecond = 20000;

StreamCost streamCpu(const std::string& answer, size_t piece, Frames frames) {
  using Clock = std::chrono::steady_clock;
  auto m = newSession();
  const size_t pieces = (answer.size() + piece - 1) / piece;
  const size_t window = std::max<size_t>(pieces / 10, 1);
  constexpr size_t kPiecesPerFrame = 64;
  const auto interval = std::chrono::milliseconds(16);
  StreamCost c;
  c.pieces = pieces;
  auto frame = [&] {
    const double f0 = cpuSeconds();
    benchmark::DoNotOptimize(m->View());
    c.frameSeconds += cpuSeconds() - f0;
    ++c.frames;
  };
  const double t0 = cpuSeconds();
  double startEnd = 0, endStart = 0;
  auto give = [&](size_t i) {
    if (i == pieces - window) endStart = cpuSeconds();
    m->Update(token(*m, answer.substr(i * piece, piece)));
    if (i + 1 == window) startEnd = cpuSeconds();
  };
  if (frames == Frames::kPaced) {
    for (size_t i = 0; i < pieces; ++i) {
      give(i);
      if ((i + 1) % kPiecesPerFrame == 0) frame();
    }
  } else {
    // As the event loop does: the pieces that arrived are taken in, and a
    // frame is drawn when 16 ms have passed since the last one.
    const auto begin = Clock::now();
    auto lastFrame = begin;
    for (size_t i = 0; i < pieces;) {
      const auto now = Clock::now();
      const double arrived = std::chrono::duration<double>(now - begin).count() * kTimedPiecesPerSecond;
      for (const size_t due = std::min(pieces, static_cast<size_t>(arrived) + 1); i < due; ++i) give(i);
      if (Clock::now() - lastFrame >= interval) {
        frame();
        lastFrame = Clock::now();
      } else if (i < pieces) {
        // Waking costs CPU time of its own: every 2 ms, as a reader's
        // batches of pieces would come.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
  }
  const double t1 = cpuSeconds();
  frame();  // the frame that shows the end
  c.total = cpuSeconds() - t0;
  c.startPerPiece = (startEnd - t0) / static_cast<double>(window);
  c.endPerPiece = (t1 - endStart) / static_cast<double>(window);
  return c;
}

void report(benchmark::State& state, const std::string& answer) {
  const Frames frames = state.range(0) == 0 ? Frames::kTimed : Frames::kPaced;
  double whole = 0;
  StreamCost s;
  for (auto _ : state) {
    whole = wholeCpu(answer);
    s = streamCpu(answer, 4, frames);
  }
  const double mib = static_cast<double>(answer.size()) / (1 << 20);
  state.SetLabel(frames == Frames::kTimed ? "timed frames" : "a frame per 64 pieces");
  state.counters["answer_KiB"] = static_cast<double>(answer.size()) / 1024;
  state.counters["whole_ms"] = whole * 1e3;
  state.counters["stream_ms"] = s.total * 1e3;
  state.counters["stream_ms_per_MiB"] = s.total * 1e3 / mib;
  state.counters["cpu_ratio"] = s.total / whole;
  state.counters["start_us_per_piece"] = s.startPerPiece * 1e6;
  state.counters["end_us_per_piece"] = s.endPerPiece * 1e6;
  state.counters["end_over_start"] = s.endPerPiece / s.startPerPiece;
  state.counters["frames"] = s.frames;
  state.counters["frame_us"] = s.frameSeconds * 1e6 / std::max(s.frames, 1);
  state.counters["update_us_per_piece"] =
      (s.total - s.frameSeconds) * 1e6 / static_cast<double>(std::max<size_t>(s.pieces, 1));
}

void BM_StreamApiReference84KB(benchmark::State& state) { report(state, build(apiSection, 84 * 1024)); }
BENCHMARK(BM_StreamApiReference84KB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StreamMixedAnswer1MiB(benchmark::State& state) { report(state, build(mixedPart, 1 << 20)); }
BENCHMARK(BM_StreamMixedAnswer1MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr size_t k400KB = 400 * 1024;

void BM_StreamLongCodeBlock400KB(benchmark::State& state) {
  report(state, "Here is the whole file:\n\n```python\n" + build(pythonFunction, k400KB) + "\n```\n");
}
BENCHMARK(BM_StreamLongCodeBlock400KB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StreamLongParagraph400KB(benchmark::State& state) { report(state, build(paragraphLine, k400KB)); }
BENCHMARK(BM_StreamLongParagraph400KB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StreamSlicedPython400KB(benchmark::State& state) { report(state, build(slicedPythonSection, k400KB)); }
BENCHMARK(BM_StreamSlicedPython400KB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StreamOneLongLine400KB(benchmark::State& state) { report(state, build(base64Chunk, k400KB)); }
BENCHMARK(BM_StreamOneLongLine400KB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
