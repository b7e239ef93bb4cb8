// Markdown rendering of hostile model text: deep nesting of every block and
// inline construct, long unbroken lines and huge tables, from 64 KiB to
// 1 MiB. Time must grow linearly with the input (see the fitted complexity
// of each case) and stay under 100 ms per MiB (the ms_per_MiB counter).

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "term/markdown.h"

namespace {

using Maker = std::function<std::string(size_t)>;

// piece repeated until the text is n bytes long.
std::string repeated(std::string_view piece, size_t n) {
  std::string s;
  s.reserve(n + piece.size());
  while (s.size() < n) s += piece;
  return s;
}

// open repeated, then middle, then close repeated: nesting n bytes deep.
std::string nested(std::string_view open, std::string_view middle, std::string_view close, size_t n) {
  size_t k = n / (open.size() + close.size()) + 1;
  std::string s;
  s.reserve(n + middle.size());
  for (size_t i = 0; i < k; ++i) s += open;
  s += middle;
  for (size_t i = 0; i < k; ++i) s += close;
  return s;
}

std::string table(size_t n, int cols) {
  std::string head = "|", rule = "|", row = "|";
  for (int c = 0; c < cols; ++c) {
    head += " col" + std::to_string(c) + " |";
    rule += "---|";
    row += " cell **b** `c` " + std::to_string(c) + " |";
  }
  return head + "\n" + rule + "\n" + repeated(row + "\n", n);
}

void BM_RenderMarkdown(benchmark::State& state, const Maker& make) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string md = make(n);
  for (auto _ : state) benchmark::DoNotOptimize(mivra::term::RenderMarkdown(md, 80));
  state.SetComplexityN(static_cast<int64_t>(md.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(md.size()));
  double mib = static_cast<double>(md.size()) / (1024.0 * 1024.0);
  state.counters["ms_per_MiB"] =
      benchmark::Counter(mib / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

#define MD_CASE(name, ...)                                                                          \
  BENCHMARK_CAPTURE(BM_RenderMarkdown, name, Maker([](size_t n) { return __VA_ARGS__; })) \
      ->RangeMultiplier(2)                                                                          \
      ->Range(64 << 10, 1 << 20)                                                                    \
      ->Complexity(benchmark::oN)                                                                   \
      ->Unit(benchmark::kMillisecond)

// Blocks nested as deep as the input allows.
MD_CASE(quotes, repeated(">", n) + " text");
MD_CASE(bullets, repeated("- ", n) + "text");
MD_CASE(ordered, repeated("1. ", n) + "text");
MD_CASE(tasks, repeated("- [ ] ", n) + "text");
MD_CASE(quote_in_list, repeated("- > ", n) + "text");
MD_CASE(quote_lines, repeated(repeated(">", 200) + " line\n", n));
MD_CASE(indented_lists, [&] {
  std::string s;
  for (size_t d = 0; s.size() < n; ++d) s += std::string(2 * (d % 400), ' ') + "- item " + std::to_string(d) + "\n";
  return s;
}());
// Inlines nested as deep as the input allows.
MD_CASE(emphasis, nested("*", "a", "*", n));
MD_CASE(strong, nested("**", "a", "**", n));
MD_CASE(underscores, nested("_", "a", "_", n));
MD_CASE(strikethrough, nested("~~", "a", "~~", n));
MD_CASE(mixed_emphasis, nested("*_~~**", "a", "**~~_*", n));
MD_CASE(images, nested("![", "a", "](u)", n));
MD_CASE(links_in_emphasis, nested("*[", "a", "](http://x.io)*", n));
MD_CASE(brackets, repeated("[", n) + "a");
MD_CASE(backticks, repeated("`", n) + "a");
MD_CASE(code_spans, repeated("`x` **`y`** ", n));
MD_CASE(autolinks, repeated("http://example.com/a/b?c=d ", n));
MD_CASE(shortcodes, repeated(":rocket::x: ", n));
// Long lines and big blocks.
MD_CASE(long_word, repeated("a", n));
MD_CASE(long_line_of_words, repeated("word ", n));
MD_CASE(long_wide_line, repeated("中文", n));
MD_CASE(long_code_line, "```\n" + repeated("a", n) + "\n```\n");
MD_CASE(code_blocks, repeated("```python\ndef f(x):\n    return [x, 'a']\n```\n", n));
// One file in one block, its first 32 KiB highlighted.
MD_CASE(python_file, "```python\n" + repeated("def f(x, items):\n    \"\"\"Doc.\"\"\"\n    return [i for i in items[1:] if i]\n\n", n) + "```\n");
MD_CASE(headings, repeated("# heading *x*\n", n));
MD_CASE(rules, repeated("---\n\n", n));
MD_CASE(html, repeated("<div>\n", n));
// Tables: many rows, many columns, one huge cell.
MD_CASE(table_rows, table(n, 4));
MD_CASE(table_columns, table(0, static_cast<int>(n / 12)) + "| a |\n");
MD_CASE(table_wide_cell, "| a | b |\n|---|---|\n| " + repeated("x", n) + " | y |\n");

}  // namespace
