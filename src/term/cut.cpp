/*
 * Cuts, pads and splits styled text by scanning it into escapes, newlines and clusters, and
 * counting only the cells of the clusters. Each cutting pass feeds the escapes it meets to an
 * SgrState, which tells at the cut whether a reset is due or which styles to re-apply. Cut and
 * CutFrom are the two primitives: Slice chains them, and Truncate and FitLines build on Cut.
 * CutRows has its own one-pass collector, so a long line is not scanned again for each row.
 */
#include "term/cut.h"

#include <algorithm>

#include "term/ansi.h"
#include "term/width.h"
#include "term/wrap.h"

namespace mivra::term {

std::string Cut(std::string_view raw, int n) {
  std::string out;
  if (n <= 0) return out;
  std::string expanded = ExpandTabs(raw);
  std::string_view line = expanded;
  SgrState sgr;
  int used = 0;
  TextScanner sc(line);
  TextToken t;
  while (sc.Next(t)) {
    if (t.kind == TextToken::Kind::kEscape) {
      out.append(t.text);
      sgr.Apply(t.text);
      continue;
    }
    // Once used equals n, zero-width clusters and escapes still pass, so a mark on the last cell
    // is kept; the next cluster with a width ends the loop.
    if (t.kind == TextToken::Kind::kNewline || used + t.width > n) break;
    out.append(t.text);
    used += t.width;
  }
  if (!sgr.Empty()) out.append(kReset);
  return out;
}

std::string CutFrom(std::string_view raw, int col) {
  std::string expanded = ExpandTabs(raw);
  std::string_view line = expanded;
  if (col <= 0) return expanded;
  SgrState sgr;
  int pos = 0;
  TextScanner sc(line);
  TextToken t;
  // The loop stops as soon as col is reached, so escapes standing right at the cut are not
  // consumed here; they come out with the rest of the line, after the styles from Active.
  while (pos < col && sc.Next(t)) {
    if (t.kind == TextToken::Kind::kEscape) {
      sgr.Apply(t.text);
      continue;
    }
    if (t.kind == TextToken::Kind::kNewline) return {};
    pos += t.width;
  }
  if (pos < col) return {};
  std::string out = sgr.Active();
  // With col = 1 and a two-cell cluster first, pos ends at 2 and one space stands in for the
  // cluster's second half.
  out.append(static_cast<size_t>(pos - col), ' ');
  out.append(line.substr(sc.Pos()));
  return out;
}

std::string Slice(std::string_view line, int from, int to) {
  if (to <= from) return {};
  return Cut(CutFrom(line, from), to - from);
}

std::string Truncate(std::string_view line, int width, std::string_view tail) {
  if (width <= 0) return {};
  if (StringWidth(line) <= width) return std::string(line);
  int keep = width - StringWidth(tail);
  // The tail alone is wider than the row, so the tail itself is cut and nothing of the line is
  // shown.
  if (keep < 0) return Cut(tail, width);
  return Cut(line, keep) + std::string(tail);
}

namespace {

// Collects the rows of CutRows in one pass over the line. Owned by CutRows's
// stack.
class RowCutter {
 public:
  explicit RowCutter(int width) : width_(width) {}

  void Escape(std::string_view seq) {
    row_.append(seq);
    sgr_.Apply(seq);
  }

  void Cluster(std::string_view text, int w) {
    // Zero-width clusters stay with the cell before them; a cluster wider than
    // the whole row starts a row of its own and keeps it to itself.
    if (w > 0 && used_ > 0 && used_ + w > width_) newRow();
    row_.append(text);
    used_ += w;
  }

  std::vector<std::string> Finish() {
    rows_.push_back(std::move(row_));
    return std::move(rows_);
  }

 private:
  // Makes each finished row stand alone: it is closed with a reset, and the next one opens with
  // the same styles. Those openers take no cells, hence used_ restarts at 0.
  void newRow() {
    if (!sgr_.Empty()) row_.append(kReset);
    rows_.push_back(std::move(row_));
    row_ = sgr_.Active();
    used_ = 0;
  }

  int width_;
  SgrState sgr_;
  std::vector<std::string> rows_;
  std::string row_;
  int used_ = 0;
};

}  // namespace

std::vector<std::string> CutRows(std::string_view line, int width, bool markBreaks) {
  std::string expanded = ExpandTabs(line);
  if (width <= 0 || StringWidth(expanded) <= width) return {std::move(expanded)};
  RowCutter cutter(width);
  TextScanner sc(expanded);
  TextToken t;
  while (sc.Next(t)) {
    if (t.kind == TextToken::Kind::kEscape) {
      cutter.Escape(t.text);
    } else {
      cutter.Cluster(t.text, t.width);
    }
  }
  std::vector<std::string> rows = cutter.Finish();
  if (markBreaks) {
    for (size_t i = 0; i + 1 < rows.size(); ++i) rows[i].append(kBreakInWord);
  }
  return rows;
}

std::string PadRight(std::string_view line, int width) {
  std::string out = ExpandTabs(line);
  int w = StringWidth(out);
  if (w < width) out.append(static_cast<size_t>(width - w), ' ');
  return out;
}

// Text ending in a newline has an empty last line, which is padded too: "a\n" at width 3 gives "a
// \n   ".
std::string FitLines(std::string_view raw, int width) {
  std::string expanded = ExpandTabs(raw);
  std::string_view text = expanded;
  std::string out;
  out.reserve(text.size() + 16);
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    int w = StringWidth(line);
    if (w > width) {
      std::string cut = Cut(line, width);
      out.append(cut);
      // Measured again because Cut may leave out a straddling wide cluster: two double-width
      // characters at width 3 come back as 2 cells, and one space fills the row.
      w = StringWidth(cut);
    } else {
      out.append(line);
    }
    if (w < width) out.append(static_cast<size_t>(width - w), ' ');
    if (nl == std::string_view::npos) break;
    out.push_back('\n');
    start = nl + 1;
  }
  return out;
}

}  // namespace mivra::term
