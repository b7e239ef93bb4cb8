#pragma once
// A function of one line remembered for the lines of the last two frames:
// most rows of a frame are those of the frame before, moved up or left
// where they were, so only the rows that changed are measured and cut
// again. Owned by one thread.

#include <string>
#include <string_view>
#include <unordered_map>

namespace mivra::term {

template <class V = std::string>
class LineMemo {
 public:
  // make(line), computed only when line was not asked for in this frame or
  // the last; make must depend on nothing but line (and what Reset keys on).
  template <class F>
  const V& Get(std::string_view line, F&& make) {
    if (auto it = cur_.find(line); it != cur_.end()) return it->second;
    if (auto it = prev_.find(line); it != prev_.end()) return cur_.insert(prev_.extract(it)).position->second;
    return cur_.emplace(std::string(line), make(line)).first->second;
  }
  // Forgets what was not asked for in the frame that ends.
  void NextFrame() {
    std::swap(cur_, prev_);
    cur_.clear();
  }
  // Forgets everything when key (what make depends on besides the line)
  // changed.
  void Reset(int key) {
    if (key == key_) return;
    key_ = key;
    cur_.clear();
    prev_.clear();
  }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Map = std::unordered_map<std::string, V, Hash, std::equal_to<>>;
  Map cur_;
  Map prev_;
  int key_ = -1;
};

}  // namespace mivra::term
