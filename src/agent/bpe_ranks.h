#pragma once
// The rank table of a byte-pair-encoding vocabulary: token bytes -> rank,
// where a lower rank merges first. Built once, then read-only and safe to
// share between threads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mivra::agent {

class BpeRanks {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // From the ranks text of the vocabulary file: tokens in Base64 separated
  // by single spaces, numbered upwards from the rank given by a preceding
  // "! N" marker (the file starts with "! 0").
  static base::Result<BpeRanks> Parse(std::string_view ranks_text);

  // The rank of the bytes [p, p + n), or kNone.
  uint32_t Rank(const unsigned char* p, size_t n) const {
    if (n == 2) return pairs_[(static_cast<size_t>(p[0]) << 8) | p[1]];
    return lookup(p, n);
  }

  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    uint32_t offset;  // start in bytes_; the next entry's offset is the end
    uint32_t rank;
  };
  struct Slot {
    uint32_t tag;    // hash bits with the length in the low byte; 0 = empty
    uint32_t entry;  // index into entries_
  };

  uint32_t lookup(const unsigned char* p, size_t n) const;
  void insert(uint32_t entry);

  std::string bytes_;           // every token's bytes, back to back
  std::vector<Entry> entries_;  // plus one sentinel holding the end offset
  std::vector<Slot> slots_;     // open addressing, linear probing
  std::vector<uint32_t> pairs_; // ranks of all two-byte tokens, by their bytes
};

}  // namespace mivra::agent
