#include "term/markdown_definitions.h"

#include <algorithm>

#include "term/markdown_segments.h"

namespace mivra::term::md {
namespace {

// A label holds at most 999 characters; with the "[" and four bytes a
// character, its "]:" comes within this many bytes of the "[".
constexpr size_t kLabelBytes = 4 * 1000 + 8;

// Whether line, after its container markers and blanks, begins with "[".
// Any indentation counts: within a list item a definition may stand four or
// more columns in.
bool labelStart(std::string_view line) { return LineContent(line).starts_with('['); }

// The length of the run of c that line begins with after up to three spaces.
size_t fenceRun(std::string_view line, char c, size_t* indent = nullptr) {
  size_t i = 0;
  while (i < line.size() && i < 3 && line[i] == ' ') ++i;
  if (indent) *indent = i;
  size_t j = i;
  while (j < line.size() && line[j] == c) ++j;
  return j - i;
}

}  // namespace

// Only fences at the margin are followed: such a fence ends any container
// and paragraph before it, so the lines up to its closing fence are code
// whatever came before. Lines of fences within containers are read as text,
// which at worst renders a text whole that need not be.
void DefinitionWatch::readLine(std::string_view line, size_t at) {
  if (fence_ch_ != 0) {
    size_t indent = 0;
    size_t run = fenceRun(line, fence_ch_, &indent);
    if (run >= fence_len_ && line.find_first_not_of(" \t\r", indent + run) == std::string_view::npos) fence_ch_ = 0;
    return;
  }
  for (char c : {'`', '~'}) {
    if (line.empty() || line[0] != c) continue;
    size_t run = fenceRun(line, c);
    if (run < 3 || (c == '`' && line.find('`', run) != std::string_view::npos)) continue;
    fence_ch_ = c;
    fence_len_ = run;
    return;
  }
  if (labelStart(line)) open_labels_.push_back(at);
}

// Whether "]:" is within the bound of a label still open; labels whose
// bound has passed are dropped.
bool DefinitionWatch::labelClosed(std::string_view text) {
  while (!open_labels_.empty() && open_labels_.front() + kLabelBytes <= read_ &&
         text.substr(open_labels_.front(), kLabelBytes).find("]:") == std::string_view::npos) {
    open_labels_.pop_front();
  }
  for (size_t p : open_labels_) {
    if (text.substr(p, kLabelBytes).find("]:") != std::string_view::npos) return true;
  }
  return false;
}

void DefinitionWatch::Drop(size_t n) {
  read_ = n <= read_ ? read_ - n : 0;
  no_feed_ = n <= no_feed_ ? no_feed_ - n : 0;
  while (!open_labels_.empty() && open_labels_.front() < n) open_labels_.pop_front();
  for (size_t& p : open_labels_) p -= n;
}

bool DefinitionWatch::MayHold(std::string_view text) {
  if (may_) return true;
  if (text.size() < read_) Reset();
  size_t start = read_;
  if (text.size() < no_feed_) no_feed_ = read_;
  // A long line still arriving is searched for its end only where it grew.
  for (size_t nl = text.find('\n', std::max(start, no_feed_)); nl != std::string_view::npos;
       nl = text.find('\n', start)) {
    readLine(text.substr(start, nl - start), start);
    start = nl + 1;
  }
  read_ = start;
  no_feed_ = text.size();
  // The line still arriving counts too, without being read for good.
  std::string_view last = text.substr(read_);
  if (fence_ch_ == 0 && labelStart(last) && last.substr(0, kLabelBytes).find("]:") != std::string_view::npos) {
    may_ = true;
  }
  if (!may_ && !open_labels_.empty()) may_ = labelClosed(text);
  return may_;
}

}  // namespace mivra::term::md
