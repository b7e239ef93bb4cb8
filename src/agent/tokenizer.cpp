#include "agent/tokenizer.h"

#include <cstring>
#include <memory>

#include "agent/o200k_split.h"
#include "agent/tokenizer_merge.h"
#include "base/embed.h"
#include "base/text.h"
#include "base/utf8.h"
#include "embed/o200k_table.h"

namespace mivra::agent {

namespace {

// Stretches this long are tried as runs of repeated bytes first.
constexpr size_t kRunsFrom = 8192;
// A longer stretch is cut into pieces about this long where no token spans
// the cut, so that the heap's buffers stay small.
constexpr size_t kWindow = 1024;

// base::ValidUTF8, with runs of ASCII checked eight bytes at a time: in
// most text they are nearly all of it, and decoding them rune by rune cost
// more than counting their tokens.
bool validUTF8(std::string_view s) {
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  for (size_t i = 0; i < s.size();) {
    uint64_t v;
    if (i + 8 <= s.size() && (std::memcpy(&v, s.data() + i, 8), (v & kHighBits) == 0)) {
      i += 8;
    } else if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else {
      const base::DecodedRune r = base::DecodeRune(s, i);
      if (!r.valid) return false;
      i += static_cast<size_t>(r.size);
    }
  }
  return true;
}

}  // namespace

const O200kEncoder* O200kEncoder::Shared() {
  static const std::unique_ptr<const O200kEncoder> shared = []() -> std::unique_ptr<const O200kEncoder> {
    const base::EmbeddedFile* f = base::FindEmbedded(embed::o200k_table(), "o200k_table.bin");
    if (f == nullptr) return nullptr;
    auto ranks = BpeRanks::FromImage(f->data, BpeRanks::ImageCheck::kLayout);
    if (!ranks.ok()) return nullptr;
    return std::unique_ptr<const O200kEncoder>(new O200kEncoder(std::move(ranks).value()));
  }();
  return shared.get();
}

base::Result<O200kEncoder> O200kEncoder::FromVocabularyFile(std::string_view json) {
  return O200kEncoder(MIVRA_TRY(BpeRanks::FromVocabularyFile(json, o200k::kPattern)));
}

int64_t O200kEncoder::Count(std::string_view text) const {
  if (validUTF8(text)) return countValid(text);
  return countValid(base::ToValidUTF8(text));
}

int64_t O200kEncoder::countValid(std::string_view text) const {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  int64_t total = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t end = o200k::PieceEnd(text, i);
    total += countPiece(p + i, end - i);
    i = end;
  }
  return total;
}

int64_t O200kEncoder::countPiece(const unsigned char* p, size_t n) const {
  if (n == 1 || (n < 255 && ranks_.Rank(p, n) != BpeRanks::kNone)) return 1;
  if (n <= bpe::kSmallStretch) return bpe::MergeSmall(ranks_, p, n);
  // A long piece is encoded as a row of stretches cut where no token can
  // span the cut: merges never join across such a point, and on each side
  // they happen in the same order as in the whole piece, so the counts add
  // up exactly. Most long pieces (minified text, long words) have such points
  // every few bytes, which keeps the work linear and the memory small.
  int64_t total = 0;
  for (size_t start = 0; start < n;) {
    const size_t cut = cutAfter(p, start, n);
    total += countStretch(p + start, cut - start);
    start = cut;
  }
  return total;
}

// The end of the next stretch of [start, n): the first point where the
// bytes on either side occur together in no token, else n.
size_t O200kEncoder::cutAfter(const unsigned char* p, size_t start, size_t n) const {
  for (size_t c = start + 1; c < n; ++c) {
    if (!ranks_.Adjacent(p[c - 1], p[c])) return c;
  }
  return n;
}

int64_t O200kEncoder::countStretch(const unsigned char* p, size_t n) const {
  if (n < kRunsFrom) return bpe::Merge(ranks_, p, n);
  if (const auto runs = bpe::MergeRuns(ranks_, p, n)) return *runs;
  // Unbroken text such as Chinese has no byte pair that no token holds, but
  // often a point that no token of the text itself spans, which is as safe
  // (the parts of a merge are always tokens).
  int64_t total = 0;
  size_t start = 0;
  while (n - start > kWindow) {
    size_t c = start + kWindow;
    while (c < n && !bpe::NoTokenSpans(ranks_, p + start, n - start, c - start)) ++c;
    total += bpe::Merge(ranks_, p + start, c - start);
    start = c;
  }
  return total + bpe::Merge(ranks_, p + start, n - start);
}

}  // namespace mivra::agent
