#include "term/wrap.h"

#include <algorithm>

#include "term/ansi.h"
#include "term/width.h"

namespace mivra::term {
namespace {

// Builds the wrapped output of one run of text. Owned by Wrap's stack.
class Wrapper {
 public:
  // size: of the text, which the output about matches.
  Wrapper(int width, size_t size, bool markBreaks) : width_(width), mark_breaks_(markBreaks) {
    out_.reserve(size + size / 16);
  }

  void Escape(std::string_view seq) {
    cur_.append(seq);
    sgr_.Apply(seq);
  }

  void Newline() {
    emit(cur_);
    if (!sgr_.Empty()) out_.append(kReset);
    out_.push_back('\n');
    startLine(sgr_.Active());
  }

  void Cluster(std::string_view text, int w) {
    if (text == " ") {
      if (cur_w_ + 1 > width_) {
        // A space at the edge becomes the break itself.
        hardBreak(true);
        return;
      }
      mark();
      cur_.append(text);
      cur_w_ += 1;
      return;
    }
    bool wide = w >= 2;
    if (wide) mark();
    if (cur_w_ + w > width_) breakLine();
    if (cur_w_ + w > width_ && cur_w_ > 0) hardBreak(false);
    cur_.append(text);
    cur_w_ += w;
    if (wide) mark();
  }

  // A run of visible ASCII without spaces, each byte a cluster and a cell:
  // what Cluster does for each byte, at once for the bytes that fit the
  // line: Cluster only appends a byte that fits, and only the byte at the
  // edge breaks the line.
  void Word(std::string_view run) {
    while (!run.empty()) {
      const size_t room = cur_w_ < width_ ? static_cast<size_t>(width_ - cur_w_) : 0;
      const size_t fits = std::min(room, run.size());
      cur_.append(run.substr(0, fits));
      cur_w_ += static_cast<int>(fits);
      run.remove_prefix(fits);
      if (run.empty()) return;
      Cluster(run.substr(0, 1), 1);
      run.remove_prefix(1);
    }
  }

  std::string Finish() {
    emit(cur_);
    return std::move(out_);
  }

 private:
  struct Mark {
    size_t byte = 0;
    int w = 0;
    std::string sgr;
  };

  // At every space: the mark's style is assigned in place, which copies
  // nothing while no style is active.
  void mark() {
    has_mark_ = true;
    mark_.byte = cur_.size();
    mark_.w = cur_w_;
    mark_.sgr.assign(sgr_.Active());
  }

  void startLine(const std::string& sgr) {
    cur_ = sgr;
    cur_w_ = 0;
    has_mark_ = false;
  }

  void emit(const std::string& line) { out_.append(line); }

  void closeLine(std::string_view head, bool styled, bool atSpace) {
    size_t end = head.size();
    while (end > 0 && head[end - 1] == ' ') --end;
    out_.append(head.substr(0, end));
    if (mark_breaks_) out_.append(atSpace || end < head.size() ? kBreakAtSpace : kBreakInWord);
    if (styled) out_.append(kReset);
    out_.push_back('\n');
  }

  void breakLine() {
    if (!has_mark_ || mark_.w == 0) {
      hardBreak(false);
      return;
    }
    const std::string_view head = std::string_view(cur_).substr(0, mark_.byte);
    std::string_view rest = std::string_view(cur_).substr(mark_.byte);
    // Only spaces that are whole clusters go; a space carrying a combining
    // mark is a character of the next line.
    TextScanner sc(rest);
    TextToken t;
    size_t skip = 0;
    while (sc.Next(t) && t.kind == TextToken::Kind::kCluster && t.text == " ") skip = sc.Pos();
    rest.remove_prefix(skip);
    closeLine(head, !mark_.sgr.empty(), skip > 0);
    rest_.assign(rest);  // cur_ is about to start again
    startLine(mark_.sgr);
    cur_.append(rest_);
    cur_w_ = StringWidth(rest_);
  }

  void hardBreak(bool atSpace) {
    closeLine(cur_, !sgr_.Empty(), atSpace);
    startLine(sgr_.Active());
  }

  int width_;
  bool mark_breaks_;
  SgrState sgr_;
  std::string out_;
  std::string cur_;
  int cur_w_ = 0;
  bool has_mark_ = false;
  Mark mark_;
  std::string rest_;  // what a break at the mark moves to the next line
};

// What Wrap learns of a text before going through it cluster by cluster.
struct Survey {
  bool expanded = true;  // no tab and no broken escape: ExpandTabs would not change it
  bool one_line = true;
  size_t visible = 0;  // bytes outside escape sequences
};

Survey survey(std::string_view text) {
  Survey s;
  s.expanded = text.find('\t') == std::string_view::npos;
  s.one_line = text.find('\n') == std::string_view::npos;
  s.visible = text.size();
  for (size_t i = text.find('\x1b'); i != std::string_view::npos && s.expanded; i = text.find('\x1b', i)) {
    EscapeSpan esc = ScanEscape(text, i);
    s.expanded = esc.complete;
    s.visible -= esc.length;
    i += esc.length;
  }
  return s;
}

// The bytes from i on that are visible ASCII other than a space, each a
// cluster by itself (ASCII or the end follows it): most of a text.
size_t asciiWordRun(std::string_view text, size_t i) {
  const size_t n = text.size();
  size_t j = i;
  while (j < n && static_cast<unsigned char>(text[j]) - 0x21u < 0x5Eu) ++j;
  // The last byte before a non-ASCII one may take a combining mark.
  if (j > i && j < n && static_cast<unsigned char>(text[j]) >= 0x80) --j;
  return j - i;
}

}  // namespace

std::string Wrap(std::string_view raw, int width, bool markBreaks) {
  Survey sv = survey(raw);
  // No cluster is wider than its bytes but a tab, so a short line fits as it
  // is: most lines of a rendering are.
  if (width > 0 && sv.expanded && sv.one_line && sv.visible <= static_cast<size_t>(width)) return std::string(raw);
  std::string expanded;
  std::string_view text = raw;
  if (!sv.expanded) {
    expanded = ExpandTabs(raw);
    text = expanded;
  }
  if (width <= 0) return std::string(text);
  Wrapper w(width, text.size(), markBreaks);
  TextScanner sc(text);
  TextToken t;
  while (true) {
    const size_t at = sc.Pos();
    if (const size_t run = asciiWordRun(text, at); run > 0) {
      w.Word(text.substr(at, run));
      sc.Skip(run);
      continue;
    }
    // A space before ASCII (or the end) is a cluster by itself, a cell wide.
    if (at < text.size() && text[at] == ' ' && (at + 1 == text.size() || static_cast<unsigned char>(text[at + 1]) < 0x80)) {
      w.Cluster(text.substr(at, 1), 1);
      sc.Skip(1);
      continue;
    }
    if (!sc.Next(t)) break;
    switch (t.kind) {
      case TextToken::Kind::kEscape: w.Escape(t.text); break;
      case TextToken::Kind::kNewline: w.Newline(); break;
      case TextToken::Kind::kCluster: w.Cluster(t.text, t.width); break;
    }
  }
  return w.Finish();
}

}  // namespace mivra::term
