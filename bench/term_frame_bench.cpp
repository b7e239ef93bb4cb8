// Frame cost of a long transcript: compose the view of a 10,000-line Markdown
// transcript scrolled to the end and render it, and stream small pieces of
// text into a viewport. Prints the time per frame and the bytes per frame.

#include <benchmark/benchmark.h>

#include <string>

#include "term/markdown.h"
#include "term/renderer.h"
#include "term/viewport.h"

namespace {

using namespace mivra::term;

std::string transcript() {
  std::string md;
  for (int i = 0; i < 5000; ++i) {
    md += "Paragraph " + std::to_string(i) + " with **bold** and `code` in it, long enough to wrap once.\n\n";
    if (i % 50 == 0) md += "```python\ndef f(x):\n    return x + 1\n```\n\n";
  }
  return RenderMarkdown(md, 100);
}

void BM_ScrolledTranscriptFrame(benchmark::State& state) {
  static const std::string rendered = transcript();
  Viewport vp(100, 40);
  Renderer r(100, 40);
  std::string tail;
  size_t bytes = 0, frames = 0;
  int i = 0;
  for (auto _ : state) {
    tail = "\nstreamed line " + std::to_string(i++);
    vp.SetContent(rendered + tail);
    vp.GotoBottom();
    View v;
    v.alt_screen = true;
    v.content = vp.View();
    bytes += r.Render(v).size();
    frames++;
  }
  state.counters["lines"] = vp.TotalLineCount();
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(frames);
}
BENCHMARK(BM_ScrolledTranscriptFrame)->Unit(benchmark::kMillisecond);

void BM_StreamPiecesIntoViewport(benchmark::State& state) {
  for (auto _ : state) {
    Viewport vp(100, 40);
    Renderer r(100, 40);
    std::string content;
    size_t bytes = 0;
    for (int i = 0; i < 2000; ++i) {
      content += (i % 20 == 19) ? "piece\n" : "piece ";
      vp.SetContent(content);
      vp.GotoBottom();
      View v;
      v.alt_screen = true;
      v.content = vp.View();
      bytes += r.Render(v).size();
    }
    state.counters["bytes_per_frame"] = static_cast<double>(bytes) / 2000.0;
  }
}
BENCHMARK(BM_StreamPiecesIntoViewport)->Unit(benchmark::kMillisecond);

}  // namespace
