#include "term/width.h"

#include <utf8proc.h>

#include <algorithm>

#include "base/utf8.h"
#include "term/ansi.h"

namespace mivra::term {
namespace {

// Decodes one code point; an invalid byte yields -1 and consumes one byte.
int32_t decode(std::string_view s, size_t i, size_t* len) {
  base::DecodedRune r = base::DecodeRune(s, i);
  *len = static_cast<size_t>(r.size);
  return r.valid ? static_cast<int32_t>(r.rune) : -1;
}

bool isRegionalIndicator(int32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

// Code points that always stand alone between others of their kind and
// ASCII: CJK ideographs and private-use characters (which the Markdown
// renderer uses for stand-ins) are neither marks, joiners nor pictures, so
// no grapheme rule but the default one applies to them.
bool standsAlone(int32_t cp) {
  return (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0xE000 && cp <= 0xF8FF);
}

// A spacing mark (the vowel signs of Indic scripts, for one) joins the
// cluster of its base but takes a cell of its own, as terminals draw it
// (utf8proc gives these marks no width of their own).
int spacingMarkWidth(int32_t cp) {
  if (cp < 0) return 0;
  const utf8proc_property_t* p = utf8proc_get_property(cp);
  if (p->category == UTF8PROC_CATEGORY_MC) return 1;
  if (p->boundclass == UTF8PROC_BOUNDCLASS_SPACINGMARK) return std::max(utf8proc_charwidth(cp), 0);
  return 0;
}

}  // namespace

bool TextScanner::Next(TextToken& tok) {
  if (pos_ >= s_.size()) return false;
  size_t start = pos_;
  auto c = static_cast<unsigned char>(s_[pos_]);
  if (c == 0x1b) {
    const EscapeSpan esc = ScanEscape(s_, pos_);
    pos_ += esc.length;
    // A broken sequence is given as empty text, so that nothing copied after
    // it (a reset, padding) is swallowed by the terminal as its parameters.
    tok = {TextToken::Kind::kEscape, esc.complete ? s_.substr(start, pos_ - start) : std::string_view(), 0};
    return true;
  }
  if (c == '\n') {
    ++pos_;
    tok = {TextToken::Kind::kNewline, s_.substr(start, 1), 0};
    return true;
  }
  // ASCII followed by ASCII (or the end) is a cluster by itself; "\r\n" aside,
  // which is harmless to split here.
  if (c < 0x80 && (pos_ + 1 >= s_.size() || static_cast<unsigned char>(s_[pos_ + 1]) < 0x80)) {
    ++pos_;
    tok = {TextToken::Kind::kCluster, s_.substr(start, 1), (c < 0x20 || c == 0x7f) ? 0 : 1};
    return true;
  }
  size_t len = ahead_len_;
  int32_t prev = pos_ == ahead_pos_ ? ahead_cp_ : decode(s_, pos_, &len);
  pos_ += len;
  if (standsAlone(prev)) {  // a shortcut for long runs of such text
    bool alone = pos_ >= s_.size() || static_cast<unsigned char>(s_[pos_]) < 0x80;
    if (!alone) {
      ahead_pos_ = pos_;
      ahead_cp_ = decode(s_, pos_, &ahead_len_);
      alone = standsAlone(ahead_cp_);
    }
    if (alone) {
      tok = {TextToken::Kind::kCluster, s_.substr(start, len), utf8proc_charwidth(prev)};
      return true;
    }
  }
  if (prev >= 0) {
    utf8proc_int32_t state = 0;
    while (pos_ < s_.size() && s_[pos_] != '\x1b' && s_[pos_] != '\n') {
      size_t l = 0;
      int32_t cp = decode(s_, pos_, &l);
      if (cp < 0 || utf8proc_grapheme_break_stateful(prev, cp, &state)) break;
      prev = cp;
      pos_ += l;
    }
  }
  std::string_view cluster = s_.substr(start, pos_ - start);
  tok = {TextToken::Kind::kCluster, cluster, ClusterWidth(cluster)};
  return true;
}

int ClusterWidth(std::string_view cluster) {
  if (cluster.empty()) return 0;
  size_t len = 0;
  int32_t first = decode(cluster, 0, &len);
  // A prefix (U+0600 and the like) has no cell and joins what follows it,
  // even the padding after a line: the cluster is as wide as the rest.
  while (first >= 0 && len < cluster.size() && utf8proc_get_property(first)->boundclass == UTF8PROC_BOUNDCLASS_PREPEND) {
    cluster.remove_prefix(len);
    first = decode(cluster, 0, &len);
  }
  if (first < 0) return 1;
  if (first < 0x20 || (first >= 0x7f && first < 0xa0)) return 0;
  int w = utf8proc_charwidth(first);
  // Marks left without a base (after a control, a tab or an escape) take no
  // cell, and a space stays one cell whatever marks follow it: tab expansion
  // turns the one into the other, and must not change what a line measures.
  if (w <= 0) return 0;
  if (first == ' ') return 1;
  size_t i = len;
  bool first_ri = isRegionalIndicator(first);
  bool second = true;
  int marks = 0;
  while (i < cluster.size()) {
    size_t l = 0;
    int32_t cp = decode(cluster, i, &l);
    if (cp == 0xFE0F) return 2;
    if (second && first_ri && isRegionalIndicator(cp)) return 2;
    marks += spacingMarkWidth(cp);
    second = false;
    i += l;
  }
  return w + marks;
}

namespace {

int nextTabStop(int col) { return (col / kTabWidth + 1) * kTabWidth; }

}  // namespace

int StringWidth(std::string_view s) {
  int widest = 0, cur = 0;
  TextScanner sc(s);
  TextToken t;
  while (true) {
    cur += static_cast<int>(sc.SkipPlainAscii());
    if (!sc.Next(t)) break;
    if (t.kind == TextToken::Kind::kNewline) {
      if (cur > widest) widest = cur;
      cur = 0;
    } else if (t.text == "\t") {
      cur = nextTabStop(cur);
    } else {
      cur += t.width;
    }
  }
  return cur > widest ? cur : widest;
}

namespace {

// Without tabs, only broken escape sequences would change.
bool expandsToItself(std::string_view s) {
  if (s.find('\t') != std::string_view::npos) return false;
  for (size_t i = s.find('\x1b'); i != std::string_view::npos;) {
    const EscapeSpan e = ScanEscape(s, i);
    if (!e.complete) return false;
    i = s.find('\x1b', i + e.length);
  }
  return true;
}

}  // namespace

std::string ExpandTabs(std::string_view s) {
  if (expandsToItself(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 16);
  int col = 0;
  TextScanner sc(s);
  TextToken t;
  while (sc.Next(t)) {
    if (t.kind == TextToken::Kind::kNewline) {
      col = 0;
    } else if (t.text == "\t") {
      int stop = nextTabStop(col);
      out.append(static_cast<size_t>(stop - col), ' ');
      col = stop;
      continue;
    } else {
      col += t.width;
    }
    out.append(t.text);
  }
  return out;
}

std::vector<std::string> Clusters(std::string_view s) {
  std::vector<std::string> out;
  TextScanner sc(s);
  TextToken t;
  while (sc.Next(t)) out.emplace_back(t.text);
  return out;
}

}  // namespace mivra::term
