/*
 * Turns recognition scores into text: it sizes the model's input, loads the character table,
 * decodes score rows through that table and joins the regions into lines. The table's order
 * matters, since the decoder uses a score's column as the index into it.
 */
#include "ocr/text.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "base/error.h"

namespace mivra::ocr {
namespace {

constexpr int kMinRecWidth = 32;
constexpr int kMaxRecWidth = 1280;
// The line reader's buffer: a line and its line feed must fit in it.
constexpr size_t kMaxDictLine = 1 << 20;

}  // namespace

int recInputWidth(int w, int h) {
  // A 200 x 40 crop gives 240; 300 x 10 gives 1440, which is cut to 1280.
  const int width = static_cast<int>((static_cast<double>(w) / h) * 48.0);
  return std::clamp(width, kMinRecWidth, kMaxRecWidth);
}

base::Result<std::vector<std::string>> loadDict(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::ErrnoError("open dict: open " + path, errno);
  std::vector<std::string> charset{""};
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() >= kMaxDictLine) return base::Error("dictionary line too long");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    charset.push_back(line);
  }
  if (in.bad()) return base::ErrnoError("read dict", errno);
  charset.emplace_back(" ");
  return charset;
}

std::string ctcGreedyDecode(const float* scores, size_t t, size_t c, const std::vector<std::string>& charset) {
  std::string out;
  if (t == 0 || c == 0) return out;
  // Starting at the blank is harmless, because blanks add nothing anyway.
  size_t prev = 0;
  for (size_t step = 0; step < t; ++step) {
    const float* row = scores + step * c;
    size_t best = 0;
    for (size_t k = 1; k < c; ++k) {
      if (row[k] > row[best]) best = k;
    }
    if (best != 0 && best != prev && best < charset.size()) out += charset[best];
    // Updated for blanks too, so a blank separates real doubles: best indices 3, 3, 0, 3 give
    // entry 3 twice.
    prev = best;
  }
  return out;
}

std::string groupLines(const std::vector<Result>& results) {
  std::string out;
  int prevCentre = 0;
  for (size_t i = 0; i < results.size(); ++i) {
    const Box& b = results[i].Bounds;
    const int centre = (b.MinY + b.MaxY) / 2;
    const int half = (b.MaxY - b.MinY) / 2;
    // With a box from 10 to 30 the half height is 10, so a previous centre 10 away stays on the
    // line and one 11 away breaks it.
    if (i > 0) out += std::abs(centre - prevCentre) < half + 1 ? " " : "\n";
    out += results[i].Text;
    prevCentre = centre;
  }
  return out;
}

}  // namespace mivra::ocr
