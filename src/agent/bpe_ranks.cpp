/*
 * Builds the token rank table as one flat image and looks tokens up in it in place. Parse decodes
 * the ranks text into a Builder, which fills the tables; the Builder writes them out as an image,
 * and FromImage sets the table's pointers into that block. A lookup of a longer token hashes its
 * bytes, asks the filter, then probes the slots until it meets the token or an empty slot.
 * Inserting and looking up must therefore use the same hash, tag and probe order, and writing and
 * reading an image must agree on the order of its sections.
 */
#include "agent/bpe_ranks.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

namespace mivra::agent {

namespace {

// Both steps can be undone (the multiplier is odd), so different inputs stay different. The shifts
// carry high bits down into the low ones, which choose the slot.
uint64_t mix(uint64_t x) {
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ull;
  x ^= x >> 32;
  return x;
}

uint64_t load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Returned as 64 bits so that hashBytes can shift the value left by 32.
uint64_t load32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The length is part of the hash, so the last bytes may be read in a block
// that overlaps the one before: fixed-size loads, where a copy of the n % 8
// bytes left would be a call.
uint64_t hashBytes(const unsigned char* p, size_t n) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ (n * 0xff51afd7ed558ccdull);
  uint64_t v = 0;
  if (n >= 8) {
    // The loop stops before the last block, which may overlap: 9 bytes are read at 0 and at 1, 16
    // bytes at 0 and at 8.
    for (size_t i = 0; i + 8 < n; i += 8) h = mix(h ^ load64(p + i)) * 0x9e3779b97f4a7c15ull;
    v = load64(p + n - 8);
  } else if (n >= 4) {
    v = load32(p) | load32(p + n - 4) << 32;
  } else if (n > 0) {
    // Covers every byte of the short lengths: 1 byte is read three times, 2 bytes as 0, 1, 1, and
    // 3 bytes as 0, 1, 2.
    v = p[0] | uint64_t{p[n / 2]} << 8 | uint64_t{p[n - 1]} << 16;
  }
  return mix(h ^ v ^ (static_cast<uint64_t>(n) << 59));
}

// Tokens are shorter than this, so a tag's low byte is the exact length.
constexpr size_t kMaxTokenBytes = 255;

// Takes bits 40 to 63 of the hash. Equal tags mean equal lengths but not equal bytes, so a match
// still needs the bytes compared.
uint32_t tagOf(uint64_t h, size_t n) {
  return (static_cast<uint32_t>(h >> 32) & 0xFFFFFF00u) | static_cast<uint32_t>(n);  // never 0: tokens are not empty
}

// n must be at most 8. Zero padding alone would confuse "a" with "a" plus a zero byte; the length
// in the tag keeps them apart.
uint64_t inlineKey(const unsigned char* p, size_t n) {
  uint64_t k = 0;
  std::memcpy(&k, p, n);
  return k;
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
    // Padding counts only at the end of the last group; elsewhere "=" is not in the table and
    // fails. "QQ==" has pad 2 and yields the single byte 0x41. On failure, bytes already appended
    // stay in out.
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

// The text of the top-level string member key of a JSON object. A full parse
// of the multi-megabyte file would cost more than building the table does.
std::optional<std::string> stringField(std::string_view json, std::string_view key) {
  // Uses the first place where the quoted key occurs, so it must not appear in quotes earlier in
  // the text.
  const std::string quoted = "\"" + std::string(key) + "\"";
  size_t i = json.find(quoted);
  if (i == std::string_view::npos) return std::nullopt;
  i = json.find_first_not_of(" \t\r\n", i + quoted.size());
  if (i == std::string_view::npos || json[i] != ':') return std::nullopt;
  i = json.find_first_not_of(" \t\r\n", i + 1);
  if (i == std::string_view::npos || json[i] != '"') return std::nullopt;
  bool escaped = false;
  for (size_t j = i + 1; j < json.size(); ++j) {
    if (json[j] == '\\') {
      escaped = true;
      // Steps over the escaped character, so that an escaped quote does not end the string.
      ++j;
    } else if (json[j] == '"') {
      // Without escapes the raw text is already the value, and the JSON parser is needed only for
      // the rest.
      if (!escaped) return std::string(json.substr(i + 1, j - i - 1));
      try {
        return nlohmann::json::parse(json.substr(i, j - i + 1)).get<std::string>();
      } catch (const std::exception&) {
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

base::Result<BpeRanks> BpeRanks::FromVocabularyFile(std::string_view json, std::string_view splitPattern) {
  const auto pattern = stringField(json, "pat_str");
  const auto ranks = stringField(json, "bpe_ranks");
  if (!pattern || !ranks) return base::Error("vocabulary: missing pat_str or bpe_ranks");
  if (*pattern != splitPattern) return base::Error("vocabulary: unexpected split pattern");
  return Parse(*ranks);
}

// What Parse collects before it becomes an image.
struct BpeRanks::Builder {
  std::string bytes;
  // Parse adds the sentinel before the first insert, which reads each token's end from the
  // following entry.
  std::vector<Entry> entries;
  std::vector<Slot> slots;
  std::vector<ShortSlot> shortSlots;
  // Parse sets the real value before any insertShort; shifting a 64-bit value by 64 is undefined.
  unsigned shortShift = 64;
  std::vector<uint32_t> pairs;
  std::vector<uint64_t> adjacent;
  std::vector<uint64_t> filter;
  std::vector<uint8_t> longestFrom;

  void insert(uint32_t e);
  void insertShort(const unsigned char* p, size_t n, uint32_t rank);
  std::string image() const;
};

namespace {

// FromImage compares these bytes before it uses any count. A changed layout with the same magic
// and total size would pass the kLayout check.
constexpr char kImageMagic[8] = {'b', 'p', 'e', 'r', 'a', 'n', 'k', '5'};
constexpr size_t kPairCount = 65536;
constexpr size_t kAdjacentWords = kPairCount / 64;
// Most strings looked up while merging are no token. A bit per token hash,
// 16 bits per token of o200k_base in 512 KiB, turns almost all of them away
// without touching the large slot table.
constexpr size_t kFilterBits = size_t{1} << 22;
constexpr size_t kFilterWords = kFilterBits / 64;

// Uses bits 20 to 41, while the slot index comes from the lowest bits, so tokens that share a slot
// often differ here.
size_t filterBit(uint64_t h) { return (h >> 20) & (kFilterBits - 1); }

// The lengths kept in the short table, and only there.
bool isShort(size_t n) { return n - 3 < 2; }

// Its 40 bytes are a multiple of 8, which keeps the sections behind it aligned for reading in
// place.
struct ImageHeader {
  char magic[8];
  uint64_t entries;  // including the sentinel
  uint64_t slots;
  uint64_t shortSlots;
  uint64_t bytes;
};

}  // namespace

base::Result<BpeRanks> BpeRanks::Parse(std::string_view text) {
  Builder b;
  b.bytes.reserve(text.size() * 3 / 4);
  uint64_t rank = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find(' ', i);
    if (j == std::string_view::npos) j = text.size();
    const std::string_view word = text.substr(i, j - i);
    i = j + 1;
    if (word.empty()) continue;
    // "!" is outside the Base64 alphabet, so it cannot be a token. "! 5" followed by two tokens
    // gives them ranks 5 and 6.
    if (word == "!") {
      size_t k = text.find(' ', i);
      if (k == std::string_view::npos) k = text.size();
      const std::string num(text.substr(i, k - i));
      // At most nine digits, so stoull cannot overflow and throw. The limit on ranks is tested at
      // the next token.
      if (num.empty() || num.find_first_not_of("0123456789") != std::string::npos || num.size() > 9) {
        return base::Error("vocabulary: bad rank marker \"" + num + "\"");
      }
      rank = std::stoull(num);
      i = k + 1;
      continue;
    }
    const size_t offset = b.bytes.size();
    if (!appendBase64(b.bytes, word) || b.bytes.size() == offset || b.bytes.size() - offset >= kMaxTokenBytes ||
        rank >= kRankLimit) {
      return base::Error("vocabulary: bad token at rank " + std::to_string(rank));
    }
    b.entries.push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(rank)});
    ++rank;
  }
  if (b.entries.empty()) return base::Error("vocabulary: no tokens");
  const size_t count = b.entries.size();
  b.entries.push_back({static_cast<uint32_t>(b.bytes.size()), kNone});
  // Less than half full, so a probe always meets an empty slot: 3 tokens ask for 7 slots and get
  // 8.
  b.slots.assign(std::bit_ceil(count * 2 + 1), Slot{0, 0, 0});
  size_t shortCount = 0;
  for (size_t e = 0; e < count; ++e) shortCount += isShort(b.entries[e + 1].offset - b.entries[e].offset);
  // Loaded up to 80%, which for o200k_base is 512 KiB: probes mostly stay in
  // one cache line, and the table stays in the cache beside the filter.
  const size_t shortSlots = std::bit_ceil(std::max<size_t>(2, shortCount + shortCount / 4 + 1));
  b.shortSlots.assign(shortSlots, ShortSlot{0, 0});
  // The shift keeps just enough top bits to number the slots: 16 slots give 60, which leaves 4
  // bits.
  b.shortShift = 64 - static_cast<unsigned>(std::countr_zero(shortSlots));
  b.pairs.assign(kPairCount, kNone);
  b.adjacent.assign(kAdjacentWords, 0);
  b.filter.assign(kFilterWords, 0);
  b.longestFrom.assign(256, 0);
  for (uint32_t e = 0; e < count; ++e) b.insert(e);
  auto image = std::make_shared<const std::string>(b.image());
  BpeRanks r = MIVRA_TRY(FromImage(*image, ImageCheck::kFull));
  // The table's pointers lead into *image. Moving the shared_ptr does not move the string, and
  // copies of the table share it.
  r.owned_ = std::move(image);
  return r;
}

void BpeRanks::Builder::insert(uint32_t e) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + entries[e].offset;
  const size_t n = entries[e + 1].offset - entries[e].offset;
  if (n == 2) {
    uint32_t& pair = pairs[(static_cast<size_t>(p[0]) << 8) | p[1]];
    if (pair == kNone) pair = entries[e].rank;
  }
  longestFrom[p[0]] = std::max(longestFrom[p[0]], static_cast<uint8_t>(n));  // n < kMaxTokenBytes
  // A token "abc" marks the pairs ab and bc; a one-byte token marks none.
  for (size_t i = 0; i + 1 < n; ++i) {
    const size_t bit = (static_cast<size_t>(p[i]) << 8) | p[i + 1];
    adjacent[bit / 64] |= uint64_t{1} << (bit % 64);
  }
  if (isShort(n)) {
    insertShort(p, n, entries[e].rank);
    return;
  }
  const uint64_t h = hashBytes(p, n);
  const uint32_t tag = tagOf(h, n);
  filter[filterBit(h) / 64] |= uint64_t{1} << (filterBit(h) % 64);
  const size_t mask = slots.size() - 1;
  for (size_t s = h & mask;; s = (s + 1) & mask) {
    Slot& slot = slots[s];
    if (slot.tag == 0) {
      slot = {n <= 8 ? inlineKey(p, n) : entries[e].offset, tag, entries[e].rank};
      return;
    }
    // A repeated token keeps its first (lowest) rank.
    if (slot.tag == tag && (n <= 8 ? slot.key == inlineKey(p, n) : std::memcmp(bytes.data() + slot.key, p, n) == 0)) {
      return;
    }
  }
}

// Must start and step exactly as shortRank does, or a stored token would not be found.
void BpeRanks::Builder::insertShort(const unsigned char* p, size_t n, uint32_t rank) {
  const uint32_t key = shortKey(p, n);
  const size_t mask = shortSlots.size() - 1;
  for (size_t s = shortHome(key, n, shortShift);; s = (s + 1) & mask) {
    ShortSlot& slot = shortSlots[s];
    if (slot.value == 0) {
      // Rank 5 with length 3 is stored as 5 * 256 + 3 = 1283. The length keeps the value from
      // being 0, which means empty, even for rank 0.
      slot = {key, rank << 8 | static_cast<uint32_t>(n)};  // rank < kRankLimit
      return;
    }
    if (slot.key == key && (slot.value & 0xFF) == n) return;  // a repeated token keeps its first rank
  }
}

// The sections follow the order in which FromImage sets its pointers. The token bytes come last,
// as their length need not be a multiple of 8.
std::string BpeRanks::Builder::image() const {
  ImageHeader h{};
  std::memcpy(h.magic, kImageMagic, sizeof h.magic);
  h.entries = entries.size();
  h.slots = slots.size();
  h.shortSlots = shortSlots.size();
  h.bytes = bytes.size();
  std::string out(reinterpret_cast<const char*>(&h), sizeof h);
  out.append(reinterpret_cast<const char*>(entries.data()), entries.size() * sizeof(Entry));
  out.append(reinterpret_cast<const char*>(slots.data()), slots.size() * sizeof(Slot));
  out.append(reinterpret_cast<const char*>(shortSlots.data()), shortSlots.size() * sizeof(ShortSlot));
  out.append(reinterpret_cast<const char*>(pairs.data()), pairs.size() * sizeof(uint32_t));
  out.append(reinterpret_cast<const char*>(adjacent.data()), adjacent.size() * sizeof(uint64_t));
  out.append(reinterpret_cast<const char*>(filter.data()), filter.size() * sizeof(uint64_t));
  out.append(reinterpret_cast<const char*>(longestFrom.data()), longestFrom.size());
  out.append(bytes);
  return out;
}

std::string BpeRanks::Image() const {
  // The header lies directly before the entries, and the sentinel's offset marks the end of the
  // bytes, so the table needs no pointer to the whole image.
  const auto* start = reinterpret_cast<const char*>(entries_) - sizeof(ImageHeader);
  return std::string(start, static_cast<size_t>(bytes_ + entries_[entryCount_ - 1].offset - start));
}

base::Result<BpeRanks> BpeRanks::FromImage(std::string_view image, ImageCheck check) {
  const base::Error bad("token table image: damaged");
  ImageHeader h;
  // The sections are read through pointers to types with 8-byte fields, so a misaligned start is
  // refused before any pointer is made.
  if (image.size() < sizeof h || reinterpret_cast<uintptr_t>(image.data()) % 8 != 0) return bad;
  std::memcpy(&h, image.data(), sizeof h);
  if (std::memcmp(h.magic, kImageMagic, sizeof h.magic) != 0) return base::Error("token table image: unknown format");
  // Counts bounded first, so the size sums below cannot overflow.
  if (h.entries < 2 || h.entries > UINT32_MAX || h.bytes > UINT32_MAX || h.slots > (uint64_t{1} << 32) ||
      !std::has_single_bit(h.slots) || h.slots < h.entries || h.shortSlots > (uint64_t{1} << 32) ||
      h.shortSlots < 2 || !std::has_single_bit(h.shortSlots)) {
    return bad;
  }
  const size_t size = sizeof h + h.entries * sizeof(Entry) + h.slots * sizeof(Slot) +
                      h.shortSlots * sizeof(ShortSlot) + kPairCount * 4 +
                      kAdjacentWords * 8 + kFilterWords * 8 + 256 + h.bytes;
  // Must match exactly: trailing bytes are refused like missing ones.
  if (image.size() != size) return bad;
  BpeRanks r;
  r.entries_ = reinterpret_cast<const Entry*>(image.data() + sizeof h);
  r.entryCount_ = h.entries;
  r.slots_ = reinterpret_cast<const Slot*>(r.entries_ + h.entries);
  r.slotMask_ = h.slots - 1;
  r.short_ = reinterpret_cast<const ShortSlot*>(r.slots_ + h.slots);
  r.shortMask_ = h.shortSlots - 1;
  r.shortShift_ = 64 - static_cast<unsigned>(std::countr_zero(h.shortSlots));
  r.pairs_ = reinterpret_cast<const uint32_t*>(r.short_ + h.shortSlots);
  r.adjacent_ = reinterpret_cast<const uint64_t*>(r.pairs_ + kPairCount);
  r.filter_ = r.adjacent_ + kAdjacentWords;
  r.longestFrom_ = reinterpret_cast<const uint8_t*>(r.filter_ + kFilterWords);
  r.bytes_ = reinterpret_cast<const char*>(r.longestFrom_ + 256);
  if (check == ImageCheck::kLayout) return r;
  // Every offset inside the bytes and every slot naming a real entry: a
  // lookup then never reads outside the image. An empty slot must exist,
  // or a failed lookup would probe forever.
  for (size_t e = 0; e + 1 < h.entries; ++e) {
    if (r.entries_[e].offset > r.entries_[e + 1].offset) return bad;
  }
  if (r.entries_[h.entries - 1].offset != h.bytes) return bad;
  bool anyEmpty = false;
  for (size_t s = 0; s < h.slots; ++s) {
    const Slot& slot = r.slots_[s];
    const size_t n = slot.tag & 0xFF;
    if (slot.tag == 0) {
      anyEmpty = true;
    } else if (n == 0 || (n > 8 && (slot.key > h.bytes || h.bytes - slot.key < n))) {
      return bad;
    }
  }
  if (!anyEmpty) return bad;
  anyEmpty = false;
  // Short slots hold their tokens themselves, so there are no offsets to check, only the empty
  // slot that ends a probe.
  for (size_t s = 0; s < h.shortSlots; ++s) anyEmpty |= r.short_[s].value == 0;
  if (!anyEmpty) return bad;
  return r;
}

uint64_t BpeRanks::prefetchLong(const unsigned char* p, size_t n) const {
  // The 0 is never used as a hash, because lookupHashed tests the length again.
  if (n >= kMaxTokenBytes) return 0;
  const uint64_t h = hashBytes(p, n);
  __builtin_prefetch(&filter_[filterBit(h) / 64]);
  __builtin_prefetch(&slots_[h & slotMask_]);
  return h;
}

uint32_t BpeRanks::lookup(const unsigned char* p, size_t n) const {
  if (n >= kMaxTokenBytes) return kNone;
  return lookupHashed(p, n, hashBytes(p, n));
}

uint32_t BpeRanks::lookupHashed(const unsigned char* p, size_t n, uint64_t h) const {
  if (n >= kMaxTokenBytes) return kNone;
  // A clear bit proves that the string is no token; a set bit may belong to another token, so the
  // slots decide.
  if (!((filter_[filterBit(h) / 64] >> (filterBit(h) % 64)) & 1)) return kNone;
  const uint32_t tag = tagOf(h, n);
  for (size_t s = h & slotMask_;; s = (s + 1) & slotMask_) {
    const Slot& slot = slots_[s];
    // Inserting takes the first empty slot on the same path, so the token cannot lie beyond this
    // one.
    if (slot.tag == 0) return kNone;
    if (slot.tag != tag) continue;
    if (n <= 8 ? slot.key == inlineKey(p, n) : std::memcmp(bytes_ + slot.key, p, n) == 0) return slot.rank;
  }
}

}  // namespace mivra::agent
