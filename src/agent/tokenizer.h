#pragma once
// Exact token counts under the o200k_base byte-pair encoding.

#include <cstdint>
#include <string_view>

#include "agent/bpe_ranks.h"
#include "base/result.h"

namespace mivra::agent {

class O200kEncoder {
 public:
  // The process-wide encoder, built from the vocabulary compiled into the
  // program on the first call (once, also when several threads ask at the
  // same time; nothing happens at start-up). Null when it cannot be built;
  // it is then never tried again.
  static const O200kEncoder* Shared();

  // An encoder from the text of the vocabulary file (JSON with "pat_str" and
  // "bpe_ranks"). Refuses a vocabulary whose split pattern is not the one
  // the splitter implements, since its counts would be silently wrong.
  static base::Result<O200kEncoder> FromVocabularyFile(std::string_view json);

  // The number of tokens of text. Each invalid UTF-8 byte counts as U+FFFD;
  // texts of special tokens are ordinary text. Thread-safe.
  int64_t Count(std::string_view text) const;

 private:
  explicit O200kEncoder(BpeRanks ranks) : ranks_(std::move(ranks)) {}
  int64_t countValid(std::string_view text) const;
  int64_t countPiece(const unsigned char* p, size_t n) const;
  size_t cutAfter(const unsigned char* p, size_t start, size_t n) const;
  int64_t countStretch(const unsigned char* p, size_t n) const;

  BpeRanks ranks_;
};

}  // namespace mivra::agent
