#pragma once
// A function of one line remembered for the lines of the last two frames:
// most rows of a frame are those of the frame before, moved up or left
// where they were, so only the rows that changed are measured and cut
// again. Owned by one thread.
//
// A row is found by comparing it with the row the last frame asked for at
// the same place, shifted by as many rows as the last row found was: a
// scrolled frame finds each of its rows with one comparison and no hashing.
// A row not found there is looked for among all the last frame's rows, by a
// fingerprint of a few of its bytes first.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mivra::term {

template <class V = std::string>
class LineMemo {
 public:
  // make(line), computed only when line was not asked for in this frame or
  // the last; make must depend on nothing but line (and what Reset keys on).
  // The value stays where it is until NextFrame is called twice or Reset
  // forgets it.
  template <class F>
  const V& Get(std::string_view line, F&& make) {
    const size_t at = cur_.size();
    size_t found = find(line, at);
    if (found == kNone) {
      found = take();
      Entry& e = *pool_[found];
      e.key.assign(line);
      e.print = fingerprint(line);
      e.value = make(line);
      fresh_.push_back(static_cast<uint32_t>(found));
    }
    if (at == 0) firstShift_ = shift_;
    pool_[found]->frame = frame_;
    cur_.push_back(static_cast<uint32_t>(found));
    curPrint_.push_back(pool_[found]->print);
    return pool_[found]->value;
  }
  // Forgets what was not asked for in the frame that ends.
  void NextFrame() {
    std::swap(cur_, prev_);
    std::swap(curPrint_, prevPrint_);
    cur_.clear();
    curPrint_.clear();
    // The next frame is likely scrolled as this one was from the last.
    shift_ = firstShift_;
    fresh_.clear();
    free_.clear();
    for (size_t i = 0; i < pool_.size(); ++i) {
      if (pool_[i]->frame != frame_) free_.push_back(static_cast<uint32_t>(i));
    }
    ++frame_;
  }
  // Forgets everything when key (what make depends on besides the line)
  // changed.
  void Reset(int key) {
    if (key == key_) return;
    key_ = key;
    pool_.clear();
    cur_.clear();
    prev_.clear();
    curPrint_.clear();
    prevPrint_.clear();
    fresh_.clear();
    free_.clear();
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  struct Entry {
    std::string key;
    V value{};
    uint64_t frame = 0;  // the last frame that asked for it
    uint64_t print = 0;  // fingerprint(key)
  };

  // The length and up to 24 bytes from the start, middle and end: rows
  // that differ mostly differ there too.
  static uint64_t fingerprint(std::string_view s) {
    uint64_t h = s.size() * 0x9E3779B97F4A7C15ull;
    if (s.size() < 8) {
      for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0xFF51AFD7ED558CCDull;
      return h;
    }
    auto word = [&s](size_t at) {
      uint64_t w;
      std::memcpy(&w, s.data() + at, 8);
      return w;
    };
    for (size_t at : {size_t{0}, s.size() / 2 - 4, s.size() - 8}) {
      h = (h ^ word(at)) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
    }
    return h;
  }

  bool holds(uint32_t i, std::string_view line) const { return std::string_view(pool_[i]->key) == line; }

  // The entry of line among the last frame's rows, or kNone; tried first
  // where the last row found suggests, the at-th row asked for in this frame.
  size_t find(std::string_view line, size_t at) {
    const size_t guess = at + static_cast<size_t>(shift_);
    if (guess < prev_.size() && holds(prev_[guess], line)) return prev_[guess];
    const uint64_t print = fingerprint(line);
    auto same = [&](uint32_t i) { return pool_[i]->print == print && holds(i, line); };
    for (size_t j = 0; j < prev_.size(); ++j) {
      if (prevPrint_[j] == print && holds(prev_[j], line)) {
        shift_ = static_cast<std::ptrdiff_t>(j) - static_cast<std::ptrdiff_t>(at);
        return prev_[j];
      }
    }
    // A line asked for twice in this frame and new in it.
    for (uint32_t i : fresh_) {
      if (same(i)) return i;
    }
    return kNone;
  }

  // An entry that neither this frame nor the last asked for.
  size_t take() {
    if (!free_.empty()) {
      const uint32_t i = free_.back();
      free_.pop_back();
      return i;
    }
    pool_.push_back(std::make_unique<Entry>());
    return pool_.size() - 1;
  }

  std::vector<std::unique_ptr<Entry>> pool_;  // each in place as the pool grows
  std::vector<uint32_t> cur_;   // pool_ entries in the order this frame asked for them
  std::vector<uint32_t> prev_;  // and the last frame
  std::vector<uint64_t> curPrint_, prevPrint_;  // their fingerprints, to scan without pointers
  std::vector<uint32_t> fresh_;  // entries made in this frame
  std::vector<uint32_t> free_;   // entries neither frame asked for
  std::ptrdiff_t shift_ = 0;       // of the last row found
  std::ptrdiff_t firstShift_ = 0;  // of this frame's first row
  uint64_t frame_ = 1;
  int key_ = -1;
};

}  // namespace mivra::term
