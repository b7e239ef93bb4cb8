#pragma once
// The rank table of a byte-pair-encoding vocabulary: token bytes -> rank,
// where a lower rank merges first. Read-only once made and safe to share
// between threads. The build parses the vocabulary once and stores the
// finished table as an image in the program, which the program then reads in
// place, so the first token count pays no parsing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mivra::agent {

class BpeRanks {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  // Ranks are below this; a vocabulary with more tokens is refused.
  static constexpr uint32_t kRankLimit = uint32_t{1} << 24;

  // From the ranks text of the vocabulary file: tokens in Base64 separated
  // by single spaces, numbered upwards from the rank given by a preceding
  // "! N" marker (the file starts with "! 0").
  static base::Result<BpeRanks> Parse(std::string_view ranks_text);

  // From the text of a vocabulary file (JSON with "pat_str" and
  // "bpe_ranks"), refusing one whose split pattern is not splitPattern: its
  // counts would be silently wrong under the splitter that goes with it.
  static base::Result<BpeRanks> FromVocabularyFile(std::string_view json, std::string_view splitPattern);

  // The whole table as one block of bytes, for FromImage. The layout is the
  // machine's own (byte order, alignment): images are made by the build for
  // the program built beside it.
  std::string Image() const;

  // How much of an image FromImage checks. kFull checks every offset and
  // slot, so that no lookup can read outside a damaged image; it touches all
  // of the table's pages, which costs milliseconds. kLayout checks only the
  // header and the sizes: for the program's own embedded image, which the
  // build made and checked in full.
  enum class ImageCheck { kLayout, kFull };

  // A table that reads an image in place. The image must stay alive and
  // unchanged as long as the table and its copies, and start on an 8-byte
  // boundary. A foreign or truncated image is refused.
  static base::Result<BpeRanks> FromImage(std::string_view image, ImageCheck check);

  // The rank of the bytes [p, p + n), or kNone.
  uint32_t Rank(const unsigned char* p, size_t n) const {
    if (n == 2) return pairs_[(static_cast<size_t>(p[0]) << 8) | p[1]];
    if (n - 3 < 2) return shortRank(p, n, shortHome(shortKey(p, n), n, shortShift_));  // n is 3 or 4
    return lookup(p, n);
  }

  // Starts loading the memory that Rank(p, n) will read, so that the
  // lookups of a few strings wait for memory together instead of in turn.
  // Returns where to look, for RankAt.
  uint64_t Prefetch(const unsigned char* p, size_t n) const {
    if (n - 3 < 2) {
      const size_t s = shortHome(shortKey(p, n), n, shortShift_);
      __builtin_prefetch(&short_[s]);
      return s;
    }
    return n > 4 ? prefetchLong(p, n) : 0;
  }

  // Rank(p, n), given at = Prefetch(p, n): the lookup does not hash again.
  uint32_t RankAt(const unsigned char* p, size_t n, uint64_t at) const {
    if (n == 2) return pairs_[(static_cast<size_t>(p[0]) << 8) | p[1]];
    if (n - 3 < 2) return shortRank(p, n, at);
    return n > 4 ? lookupHashed(p, n, at) : lookup(p, n);
  }

  // Whether some token holds byte a directly followed by byte b. Where the
  // bytes on either side of a point form no such pair, no token can span
  // the point, so a piece may be encoded as the two halves on their own.
  bool Adjacent(unsigned char a, unsigned char b) const {
    const size_t bit = (static_cast<size_t>(a) << 8) | b;
    return (adjacent_[bit / 64] >> (bit % 64)) & 1;
  }

  // The length of the longest token that starts with byte b (0 when none):
  // no token starting at a point reaches further than that.
  size_t LongestFrom(unsigned char b) const { return longestFrom_[b]; }

  size_t size() const { return entryCount_ - 1; }

 private:
  struct Entry {
    uint32_t offset;  // start in bytes_; the next entry's offset is the end
    uint32_t rank;
  };
  // A token short enough is kept inside its slot, so that most lookups read
  // one slot and nothing else.
  struct Slot {
    uint64_t key;   // the token's bytes, zero-padded, when it is at most 8 bytes; else its offset in bytes_
    uint32_t tag;   // hash bits with the length in the low byte; 0 = empty
    uint32_t rank;
  };

  // Tokens of 3 or 4 bytes, which most lookups of a merge ask for, in a
  // table small enough to stay in the cache: the bytes as the key, and the
  // rank above the length in value (0 = empty).
  struct ShortSlot {
    uint32_t key;
    uint32_t value;
  };

  struct Builder;

  BpeRanks() = default;
  uint32_t lookup(const unsigned char* p, size_t n) const;
  // For n > 4: h is the hash of the bytes that prefetchLong returns.
  uint32_t lookupHashed(const unsigned char* p, size_t n, uint64_t h) const;
  uint64_t prefetchLong(const unsigned char* p, size_t n) const;

  // n is 3 or 4; byte by byte, as a copy of n bytes would be a call.
  static uint32_t shortKey(const unsigned char* p, size_t n) {
    const uint32_t k = p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    return n == 4 ? k | uint32_t{p[3]} << 24 : k;
  }
  // The first slot to probe, from the top bits of a multiplicative hash.
  static size_t shortHome(uint32_t key, size_t n, unsigned shift) {
    return static_cast<size_t>(((uint64_t{key} << 8 | n) * 0x9e3779b97f4a7c15ull) >> shift);
  }
  // From slot home = shortHome(shortKey(p, n), n, shortShift_) on.
  uint32_t shortRank(const unsigned char* p, size_t n, size_t home) const {
    const uint32_t key = shortKey(p, n);
    for (size_t s = home;; s = (s + 1) & shortMask_) {
      const ShortSlot slot = short_[s];
      if (slot.value == 0) return kNone;
      if (slot.key == key && (slot.value & 0xFF) == n) return slot.value >> 8;
    }
  }

  // Views into the image, which owned_ holds when the table was parsed here.
  std::shared_ptr<const std::string> owned_;
  const char* bytes_ = nullptr;        // every token's bytes, back to back
  const Entry* entries_ = nullptr;     // plus one sentinel holding the end offset
  size_t entryCount_ = 0;              // including the sentinel
  const Slot* slots_ = nullptr;        // open addressing, linear probing
  size_t slotMask_ = 0;                // slot count - 1 (a power of two)
  const ShortSlot* short_ = nullptr;   // open addressing, linear probing
  size_t shortMask_ = 0;               // short slot count - 1 (a power of two)
  unsigned shortShift_ = 63;           // 64 - log2(short slot count), which is at least 2
  const uint32_t* pairs_ = nullptr;    // ranks of all two-byte tokens, by their bytes
  const uint64_t* adjacent_ = nullptr; // bit set of the byte pairs inside tokens
  const uint64_t* filter_ = nullptr;   // one bit per token hash; small enough to stay in cache
  const uint8_t* longestFrom_ = nullptr;  // by first byte
};

}  // namespace mivra::agent
