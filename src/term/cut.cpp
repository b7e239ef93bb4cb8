#include "term/cut.h"

#include <algorithm>

#include "term/ansi.h"
#include "term/width.h"

namespace mivra::term {

std::string Cut(std::string_view line, int n) {
  std::string out;
  if (n <= 0) return out;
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
    if (t.kind == TextToken::Kind::kNewline || used + t.width > n) break;
    out.append(t.text);
    used += t.width;
  }
  if (!sgr.Empty()) out.append(kReset);
  return out;
}

std::string CutFrom(std::string_view line, int col) {
  if (col <= 0) return std::string(line);
  SgrState sgr;
  int pos = 0;
  TextScanner sc(line);
  TextToken t;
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
  if (keep < 0) return Cut(tail, width);
  return Cut(line, keep) + std::string(tail);
}

std::vector<std::string> CutRows(std::string_view line, int width) {
  if (width <= 0 || StringWidth(line) <= width) return {std::string(line)};
  std::vector<std::string> rows;
  std::string rest(line);
  while (true) {
    std::string head = Cut(rest, width);
    int hw = std::max(StringWidth(head), 1);  // never loop forever on a too-wide cluster
    rows.push_back(std::move(head));
    rest = CutFrom(rest, hw);
    if (StringWidth(rest) == 0) return rows;
  }
}

std::string PadRight(std::string_view line, int width) {
  std::string out(line);
  int w = StringWidth(line);
  if (w < width) out.append(static_cast<size_t>(width - w), ' ');
  return out;
}

std::string FitLines(std::string_view text, int width) {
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
