#include "term/wrap.h"

#include "term/ansi.h"
#include "term/width.h"

namespace mivra::term {
namespace {

// Builds the wrapped output of one run of text. Owned by Wrap's stack.
class Wrapper {
 public:
  // size: of the text, which the output about matches.
  Wrapper(int width, size_t size) : width_(width) { out_.reserve(size + size / 16); }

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
        hardBreak();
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
    if (cur_w_ + w > width_ && cur_w_ > 0) hardBreak();
    cur_.append(text);
    cur_w_ += w;
    if (wide) mark();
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

  void mark() {
    has_mark_ = true;
    mark_ = {cur_.size(), cur_w_, sgr_.Active()};
  }

  void startLine(const std::string& sgr) {
    cur_ = sgr;
    cur_w_ = 0;
    has_mark_ = false;
  }

  void emit(const std::string& line) { out_.append(line); }

  void closeLine(std::string_view head, bool styled) {
    size_t end = head.size();
    while (end > 0 && head[end - 1] == ' ') --end;
    out_.append(head.substr(0, end));
    if (styled) out_.append(kReset);
    out_.push_back('\n');
  }

  void breakLine() {
    if (!has_mark_ || mark_.w == 0) {
      hardBreak();
      return;
    }
    std::string head = cur_.substr(0, mark_.byte);
    std::string rest = cur_.substr(mark_.byte);
    // Only spaces that are whole clusters go; a space carrying a combining
    // mark is a character of the next line.
    TextScanner sc(rest);
    TextToken t;
    size_t skip = 0;
    while (sc.Next(t) && t.kind == TextToken::Kind::kCluster && t.text == " ") skip = sc.Pos();
    rest.erase(0, skip);
    closeLine(head, !mark_.sgr.empty());
    std::string sgr = std::move(mark_.sgr);
    startLine(sgr);
    cur_.append(rest);
    cur_w_ = StringWidth(rest);
  }

  void hardBreak() {
    closeLine(cur_, !sgr_.Empty());
    startLine(sgr_.Active());
  }

  int width_;
  SgrState sgr_;
  std::string out_;
  std::string cur_;
  int cur_w_ = 0;
  bool has_mark_ = false;
  Mark mark_;
};

// Whether text is one line that fits in width as it is. No cluster is wider
// than its bytes but a tab, so the bytes outside escape sequences bound the
// cells; a broken sequence would be dropped, so it never fits.
bool fitsAsIs(std::string_view text, int width) {
  if (width <= 0 || text.find_first_of("\t\n") != std::string_view::npos) return false;
  size_t visible = text.size();
  for (size_t i = text.find('\x1b'); i != std::string_view::npos; i = text.find('\x1b', i)) {
    EscapeSpan esc = ScanEscape(text, i);
    if (!esc.complete) return false;
    visible -= esc.length;
    i += esc.length;
  }
  return visible <= static_cast<size_t>(width);
}

}  // namespace

std::string Wrap(std::string_view raw, int width) {
  if (fitsAsIs(raw, width)) return std::string(raw);  // most lines of a rendering are short
  std::string expanded;
  std::string_view text = raw;
  if (raw.find_first_of("\t\x1b") != std::string_view::npos) {  // else ExpandTabs would copy it unchanged
    expanded = ExpandTabs(raw);
    text = expanded;
  }
  if (width <= 0) return std::string(text);
  Wrapper w(width, text.size());
  TextScanner sc(text);
  TextToken t;
  while (sc.Next(t)) {
    switch (t.kind) {
      case TextToken::Kind::kEscape: w.Escape(t.text); break;
      case TextToken::Kind::kNewline: w.Newline(); break;
      case TextToken::Kind::kCluster: w.Cluster(t.text, t.width); break;
    }
  }
  return w.Finish();
}

}  // namespace mivra::term
