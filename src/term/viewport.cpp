#include "term/viewport.h"

#include <algorithm>

#include "term/ansi.h"
#include "term/cut.h"
#include "term/width.h"

namespace mivra::term {

namespace {

// Whether line is one row of at most width cells as it stands, which is
// what CutRows would give for it then: no tab to expand, no broken escape
// sequence to drop. Measured in one pass, with runs of plain ASCII counted
// without the cluster scanner: most of a transcript's lines are such rows,
// and a long answer brings hundreds of thousands of them.
bool oneRowAsItStands(std::string_view line, int width) {
  const size_t n = line.size();
  const size_t cells = static_cast<size_t>(width);
  size_t used = 0;
  size_t i = 0;
  while (i < n) {
    const size_t run = TextScanner::PlainAsciiRun(line, i);
    used += run;
    if (used > cells) return false;
    i += run;
    if (i == n) break;
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == 0x1b) {
      const EscapeSpan esc = ScanEscape(line, i);
      if (!esc.complete) return false;
      i += esc.length;
      continue;
    }
    if (c == '\t') return false;
    if (c < 0x80 && (i + 1 == n || static_cast<unsigned char>(line[i + 1]) < 0x80)) {
      ++i;  // a control character, of no width
      continue;
    }
    TextScanner scan(line.substr(i));
    TextToken tok;
    if (!scan.Next(tok)) return false;
    used += static_cast<size_t>(std::max(tok.width, 0));
    i += scan.Pos();
    if (used > cells) return false;
  }
  return true;
}

}  // namespace

void Viewport::SetSize(int width, int height) {
  bool rewrap = width != width_;
  width_ = width;
  height_ = height;
  if (rewrap) rewrapFrom(0);
  SetYOffset(offset_);
}

void Viewport::SetContent(std::string_view content) {
  size_t common = 0;
  size_t limit = std::min(content.size(), content_.size());
  while (common < limit && content[common] == content_[common]) ++common;
  // The first line that changed is the one holding the first differing byte.
  auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), common);
  size_t line = it == line_starts_.begin() ? 0 : static_cast<size_t>(it - line_starts_.begin()) - 1;
  if (common == content.size() && common == content_.size()) return;
  content_.assign(content);
  rewrapFrom(line);
  SetYOffset(offset_);
}

void Viewport::ReplaceFrom(size_t keep, std::string_view tail) {
  keep = std::min(keep, content_.size());
  auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), keep);
  size_t line = it == line_starts_.begin() ? 0 : static_cast<size_t>(it - line_starts_.begin()) - 1;
  content_.resize(keep);
  content_.append(tail);
  rewrapFrom(line);
  SetYOffset(offset_);
}

void Viewport::rewrapFrom(size_t line_index) {
  if (line_index >= line_starts_.size()) line_index = line_starts_.empty() ? 0 : line_starts_.size() - 1;
  size_t row_start = line_index < first_row_.size() ? first_row_[line_index] : 0;
  size_t pos = line_index < line_starts_.size() ? line_starts_[line_index] : 0;
  line_starts_.resize(line_index);
  first_row_.resize(line_index);
  for (size_t r = row_start; r < rows_.size(); ++r) {
    if (rows_[r].cut) {
      cut_.resize(rows_[r].at);
      break;
    }
  }
  rows_.resize(row_start);
  while (true) {
    size_t nl = content_.find('\n', pos);
    std::string_view line(content_.data() + pos, (nl == std::string::npos ? content_.size() : nl) - pos);
    line_starts_.push_back(pos);
    first_row_.push_back(rows_.size());
    if (line.size() <= UINT32_MAX && width_ > 0 && oneRowAsItStands(line, width_)) {
      rows_.push_back({pos, static_cast<uint32_t>(line.size()), false});
    } else {
      for (auto& row : CutRows(line, width_)) {
        rows_.push_back({cut_.size(), 0, true});
        cut_.push_back(std::move(row));
      }
    }
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  row_widths_.resize(row_start);
  row_widths_.resize(rows_.size(), -1);
}

std::string_view Viewport::row(size_t r) const {
  const Row& w = rows_[r];
  return w.cut ? std::string_view(cut_[w.at]) : std::string_view(content_).substr(w.at, w.len);
}

int Viewport::MaxYOffset() const { return std::max(TotalLineCount() - height_, 0); }

void Viewport::SetYOffset(int offset) { offset_ = std::clamp(offset, 0, MaxYOffset()); }

int Viewport::VisibleLineCount() const { return std::min(height_, TotalLineCount() - offset_); }

// Rows hold no tabs (CutRows expanded them, and a row kept as it stands has
// none), so padding one is appending spaces to its width, which is measured
// once per row.
std::string Viewport::View() const {
  std::string out;
  out.reserve(static_cast<size_t>(std::max(height_, 0)) * (static_cast<size_t>(std::max(width_, 0)) + 1));
  for (int i = 0; i < height_; ++i) {
    if (i) out.push_back('\n');
    const size_t r = static_cast<size_t>(offset_ + i);
    if (r >= rows_.size()) {
      out.append(static_cast<size_t>(std::max(width_, 0)), ' ');
      continue;
    }
    const std::string_view text = row(r);
    if (row_widths_[r] < 0) row_widths_[r] = StringWidth(text);
    out += text;
    if (row_widths_[r] < width_) out.append(static_cast<size_t>(width_ - row_widths_[r]), ' ');
  }
  return out;
}

}  // namespace mivra::term
