#pragma once
// The byte-pair merge behind O200kEncoder: the number of tokens a stretch of
// bytes becomes when the adjacent pair of lowest rank is joined first, the
// leftmost one among equals, until no pair is a token. Three ways to the
// same count, chosen by the shape and size of the stretch.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "agent/bpe_ranks.h"

namespace mivra::agent::bpe {

// Stretches up to this size merge in place; the scan for the lowest rank is
// quadratic, but on so few bytes it beats any queue.
inline constexpr size_t kSmallStretch = 32;

// For n <= kSmallStretch.
int64_t MergeSmall(const BpeRanks& ranks, const unsigned char* p, size_t n);

// Stretches up to this size merge on a tournament tree of their pairs.
inline constexpr size_t kTreeStretch = size_t{1} << 16;

// For n <= kTreeStretch, in n log n, on buffers kept per thread.
int64_t MergeTree(const BpeRanks& ranks, const unsigned char* p, size_t n);

// For any n, in n log n, on buffers kept per thread; its memory grows less
// with n than the tree's.
int64_t MergeHeap(const BpeRanks& ranks, const unsigned char* p, size_t n);

// Whichever of MergeSmall, MergeTree and MergeHeap fits n.
int64_t Merge(const BpeRanks& ranks, const unsigned char* p, size_t n);

// For stretches made of a few runs of one repeated byte (white space,
// "=====", "aaaa..."), in time that grows with the number of runs rather than
// with n. Empty when the stretch has too many runs, or when its tokens do
// not let the merge be done level by level (see tokenizer_runs.cpp).
std::optional<int64_t> MergeRuns(const BpeRanks& ranks, const unsigned char* p, size_t n);

// Whether a stretch [p, p + n) may be cut before byte c (0 < c < n) without
// changing its count: no token of the vocabulary equals a stretch of the
// bytes that starts before c and ends after it.
bool NoTokenSpans(const BpeRanks& ranks, const unsigned char* p, size_t n, size_t c);

}  // namespace mivra::agent::bpe
