#pragma once
// A scrolling window onto styled text. Lines wider than the viewport wrap
// (by cells); offsets and counts are in wrapped rows. Owned by one thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mivra::term {

class Viewport {
 public:
  Viewport(int width = 80, int height = 24) : width_(width), height_(height) {}

  void SetSize(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Replaces the content. Only the rows from the first changed line on are
  // wrapped again, so streaming text onto the end of a long transcript stays
  // cheap. The offset is clamped.
  void SetContent(std::string_view content);
  // Keeps the first keep bytes of the content and puts tail after them, for
  // a caller that knows how much is unchanged: only the rows from the line
  // holding byte keep on are wrapped again, and nothing before is read.
  void ReplaceFrom(size_t keep, std::string_view tail);

  int TotalLineCount() const { return static_cast<int>(rows_.size()); }
  int VisibleLineCount() const;
  int YOffset() const { return offset_; }
  void SetYOffset(int offset);  // clamped to 0 … TotalLineCount() - Height()
  int MaxYOffset() const;
  bool AtTop() const { return offset_ <= 0; }
  bool AtBottom() const { return offset_ >= MaxYOffset(); }
  void GotoTop() { SetYOffset(0); }
  void GotoBottom() { SetYOffset(MaxYOffset()); }
  void LineUp(int n) { SetYOffset(offset_ - n); }
  void LineDown(int n) { SetYOffset(offset_ + n); }
  void HalfPageUp() { LineUp(height_ / 2); }
  void HalfPageDown() { LineDown(height_ / 2); }
  void PageUp() { LineUp(height_); }
  void PageDown() { LineDown(height_); }

  // Exactly Height() rows (blank rows below short content), each padded to
  // Width() cells.
  std::string View() const;

 private:
  void rewrapFrom(size_t line_index);

  int width_;
  int height_;
  int offset_ = 0;
  std::string content_;
  std::vector<size_t> line_starts_;  // byte offset of each content line
  std::vector<size_t> first_row_;    // index in rows_ of each content line's first row
  // Most lines are one row as they stand: such a row is a place in content_,
  // so that a long transcript is not held twice; the rest (cut, or with
  // tabs expanded) are held in cut_.
  struct Row {
    size_t at = 0;     // content_ offset, or the index in cut_
    uint32_t len = 0;  // bytes in content_
    bool cut = false;
  };
  std::string_view row(size_t r) const;
  std::vector<Row> rows_;
  std::vector<std::string> cut_;
  // Each row's width in cells once a view measured it; -1 until then.
  mutable std::vector<int> row_widths_;
};

}  // namespace mivra::term
