#include "agent/bpe_ranks.h"

#include <array>
#include <bit>
#include <cstring>

namespace mivra::agent {

namespace {

uint64_t mix(uint64_t x) {
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ull;
  x ^= x >> 32;
  return x;
}

uint64_t hashBytes(const unsigned char* p, size_t n) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ (n * 0xff51afd7ed558ccdull);
  while (n >= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    h = mix(h ^ v) * 0x9e3779b97f4a7c15ull;
    p += 8;
    n -= 8;
  }
  uint64_t v = 0;
  std::memcpy(&v, p, n);
  return mix(h ^ v ^ (static_cast<uint64_t>(n) << 59));
}

uint32_t tagOf(uint64_t h, size_t n) {
  const uint32_t len = n < 255 ? static_cast<uint32_t>(n) : 255u;
  return (static_cast<uint32_t>(h >> 32) & 0xFFFFFF00u) | len;  // never 0: tokens are not empty
}

// Standard Base64 with padding; false on anything else.
bool appendBase64(std::string& out, std::string_view in) {
  static const auto table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return t;
  }();
  if (in.size() % 4 != 0) return false;
  for (size_t i = 0; i < in.size(); i += 4) {
    const bool last = i + 4 == in.size();
    const int pad = last ? (in[i + 3] == '=') + (in[i + 2] == '=' && in[i + 3] == '=') : 0;
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      const int8_t d = k >= 4u - static_cast<size_t>(pad) ? 0 : table[static_cast<unsigned char>(in[i + k])];
      if (d < 0) return false;
      v = (v << 6) | static_cast<uint32_t>(d);
    }
    out.push_back(static_cast<char>(v >> 16));
    if (pad < 2) out.push_back(static_cast<char>((v >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(v & 0xFF));
  }
  return true;
}

}  // namespace

base::Result<BpeRanks> BpeRanks::Parse(std::string_view text) {
  BpeRanks r;
  r.bytes_.reserve(text.size() * 3 / 4);
  uint64_t rank = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find(' ', i);
    if (j == std::string_view::npos) j = text.size();
    const std::string_view word = text.substr(i, j - i);
    i = j + 1;
    if (word.empty()) continue;
    if (word == "!") {
      size_t k = text.find(' ', i);
      if (k == std::string_view::npos) k = text.size();
      const std::string num(text.substr(i, k - i));
      if (num.empty() || num.find_first_not_of("0123456789") != std::string::npos || num.size() > 9) {
        return base::Error("vocabulary: bad rank marker \"" + num + "\"");
      }
      rank = std::stoull(num);
      i = k + 1;
      continue;
    }
    const size_t offset = r.bytes_.size();
    if (!appendBase64(r.bytes_, word) || r.bytes_.size() == offset || rank >= kNone) {
      return base::Error("vocabulary: bad token at rank " + std::to_string(rank));
    }
    r.entries_.push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(rank)});
    ++rank;
  }
  if (r.entries_.empty()) return base::Error("vocabulary: no tokens");
  const size_t count = r.entries_.size();
  r.entries_.push_back({static_cast<uint32_t>(r.bytes_.size()), kNone});
  r.slots_.assign(std::bit_ceil(count * 2 + 1), Slot{0, 0});
  r.pairs_.assign(65536, kNone);
  for (uint32_t e = 0; e < count; ++e) r.insert(e);
  return r;
}

void BpeRanks::insert(uint32_t e) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data()) + entries_[e].offset;
  const size_t n = entries_[e + 1].offset - entries_[e].offset;
  if (n == 2) {
    uint32_t& pair = pairs_[(static_cast<size_t>(p[0]) << 8) | p[1]];
    if (pair == kNone) pair = entries_[e].rank;
  }
  const uint64_t h = hashBytes(p, n);
  const uint32_t tag = tagOf(h, n);
  const size_t mask = slots_.size() - 1;
  for (size_t s = h & mask;; s = (s + 1) & mask) {
    Slot& slot = slots_[s];
    if (slot.tag == 0) {
      slot = {tag, e};
      return;
    }
    // A repeated token keeps its first (lowest) rank.
    if (slot.tag == tag && entries_[slot.entry + 1].offset - entries_[slot.entry].offset == n &&
        std::memcmp(bytes_.data() + entries_[slot.entry].offset, p, n) == 0) {
      return;
    }
  }
}

uint32_t BpeRanks::lookup(const unsigned char* p, size_t n) const {
  const uint64_t h = hashBytes(p, n);
  const uint32_t tag = tagOf(h, n);
  const size_t mask = slots_.size() - 1;
  for (size_t s = h & mask;; s = (s + 1) & mask) {
    const Slot& slot = slots_[s];
    if (slot.tag == 0) return kNone;
    if (slot.tag != tag) continue;
    const Entry& e = entries_[slot.entry];
    if (entries_[slot.entry + 1].offset - e.offset == n && std::memcmp(bytes_.data() + e.offset, p, n) == 0) {
      return e.rank;
    }
  }
}

}  // namespace mivra::agent
