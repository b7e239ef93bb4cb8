#include "agent/tokenizer_merge.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "agent/tokenizer.h"
#include "base/embed.h"
#include "embed/o200k_table.h"
#include "tests/support/scoped_env.h"

namespace mivra::agent {
namespace {

std::string generate(int n, const std::function<std::string(uint64_t)>& f) {
  std::string out;
  for (int i = 0; i < n; ++i) out += f(static_cast<uint64_t>(i));
  return out;
}

std::string utf8(char32_t cp) {
  std::string out;
  if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  }
  out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (cp & 0x3F));
  return out;
}

// Long pieces of each shape that takes its own way through the merge: runs
// of one byte (levels), unbroken text cut where no token spans (Chinese,
// emoji, tabs and line breaks), long stretches for the heap (letters).
// Counts made once by the reference encoder from the same texts.
struct LongPiece {
  const char* name;
  std::string text;
  int64_t want;
};

std::vector<LongPiece> longPieces() {
  const char* const emoji[] = {"\U0001F600", "\U0001F44D", "\U0001F680", "\u2764\uFE0F"};
  return {
      {"quoted a", "\"" + std::string(9000, 'a'), 1126},
      {"spaces", "x" + std::string(10001, ' ') + "y", 81},
      {"equals", std::string(8193, '=') + "\n", 129},
      {"tabs and newlines", generate(12000, [](uint64_t i) { return std::string((i * 7) % 3 ? "\t" : "\n"); }), 2001},
      {"chinese", generate(4000, [](uint64_t i) { return utf8(0x4E00 + (i * 7919) % 20901); }), 7660},
      {"emoji", generate(3000, [&](uint64_t i) { return std::string(emoji[(i * 7) % 4]); }), 3750},
      {"letters", generate(20000, [](uint64_t i) { return std::string(1, static_cast<char>('a' + (i * i * 31 + i * 7) % 26)); }),
       10769},
  };
}

TEST(O200k, LongPiecesMatchReference) {
  const O200kEncoder* enc = O200kEncoder::Shared();
  ASSERT_NE(enc, nullptr);
  for (const auto& c : longPieces()) EXPECT_EQ(enc->Count(c.text), c.want) << c.name;
}

// The merges keep scratch space for each thread. Exec counts the prompt's
// tokens on the turn's thread while its main thread opens libcurl, which holds
// the dynamic loader's lock throughout: a thread's first count must not wait
// for that lock (as a thread_local object's destructor, registered under it,
// did).
TEST(O200k, AThreadsFirstCountDoesNotWaitForALibraryBeingOpened) {
  const O200kEncoder* enc = O200kEncoder::Shared();
  ASSERT_NE(enc, nullptr);
  int started[2], release[2];
  ASSERT_EQ(::pipe(started), 0);
  ASSERT_EQ(::pipe(release), 0);
  testing::ScopedEnv startedEnv("MIVRA_TEST_INIT_STARTED", std::to_string(started[1]));
  testing::ScopedEnv releaseEnv("MIVRA_TEST_INIT_RELEASE", std::to_string(release[0]));

  // Made before the library is opened: making a thread waits for an opening.
  std::promise<void> go;
  std::promise<std::vector<int64_t>> counts;
  std::thread counter([&, ready = go.get_future()]() mutable {
    ready.wait();
    std::vector<int64_t> got;
    for (const auto& c : longPieces()) got.push_back(enc->Count(c.text));
    counts.set_value(got);
  });
  std::thread opener([] {
    if (void* lib = ::dlopen(MIVRA_SLOW_INIT_MODULE, RTLD_NOW | RTLD_LOCAL)) ::dlclose(lib);
  });
  char c = 0;
  const bool opening = ::read(started[0], &c, 1) == 1;
  go.set_value();
  std::future<std::vector<int64_t>> done = counts.get_future();
  const bool counted = opening && done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  (void)!::write(release[1], &c, 1);
  opener.join();
  counter.join();
  for (int fd : {started[0], started[1], release[0], release[1]}) ::close(fd);

  ASSERT_TRUE(opening) << "the library's initialiser did not run";
  ASSERT_TRUE(counted) << "the count waited for the library being opened";
  const std::vector<int64_t> got = done.get();
  const std::vector<LongPiece> want = longPieces();
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i].want) << want[i].name;
}

BpeRanks toyRanks(const std::string& tokensBase64) {
  auto r = BpeRanks::Parse(tokensBase64);
  EXPECT_TRUE(r.ok()) << r.error().Message();
  return std::move(r).value();
}

// The table the program embeds.
BpeRanks o200kRanks() {
  const base::EmbeddedFile* f = base::FindEmbedded(embed::o200k_table(), "o200k_table.bin");
  EXPECT_NE(f, nullptr);
  auto r = BpeRanks::FromImage(f ? f->data : std::string_view(), BpeRanks::ImageCheck::kLayout);
  EXPECT_TRUE(r.ok());
  return std::move(r).value();
}

// a aa aaa aaaa, in rank order
BpeRanks increasingRuns() { return toyRanks("! 0 YQ== ! 10 YWE= YWFh YWFhYQ=="); }

// a, aaaaa (2), aa (3), aaa (4), b (5)
BpeRanks invertedRuns() { return toyRanks("! 0 YQ== ! 2 YWFhYWE= YWE= YWFh Yg=="); }

int64_t heap(const BpeRanks& r, std::string_view s) {
  return bpe::MergeHeap(r, reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

std::optional<int64_t> runs(const BpeRanks& r, std::string_view s) {
  return bpe::MergeRuns(r, reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// The levels take the ranks in order only while no join makes a pair that
// ranks below it. In the second vocabulary "aaaaa" ranks below "aa", and
// forms where an odd run ends ("aa" + "aaa"): the levels must refuse it
// rather than count it late, and the heap's count stands.
TEST(BpeMerge, RunLevelsAgreeWithTheHeapOrRefuse) {
  const BpeRanks increasing = increasingRuns();
  const BpeRanks inverted = invertedRuns();
  for (const size_t n : {2u, 3u, 5u, 7u, 8u, 9u, 1001u, 1003u, 8191u}) {
    for (const std::string& s : {std::string(n, 'a'), "b" + std::string(n, 'a') + "b"}) {
      const auto inc = runs(increasing, s);
      ASSERT_TRUE(inc.has_value()) << n;
      EXPECT_EQ(*inc, heap(increasing, s)) << n;
      const auto inv = runs(inverted, s);
      if (inv.has_value()) {
        EXPECT_EQ(*inv, heap(inverted, s)) << n;
      }
    }
  }
  EXPECT_FALSE(runs(inverted, std::string(7, 'a')).has_value());  // aa aa aaa -> aa aaaaa: below "aa"
}

int64_t tree(const BpeRanks& r, std::string_view s) {
  return bpe::MergeTree(r, reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// The tree and the heap are two queues for one merge: they must agree on
// the real vocabulary (random letters, Chinese, bytes of every kind) at
// sizes around the tree's powers of two, and on toy vocabularies where a
// longer token ranks below a shorter one and ties are broken leftmost.
TEST(BpeMerge, TreeAgreesWithTheHeap) {
  const BpeRanks real = o200kRanks();
  const char32_t common[] = U"的一是不了人我在有他这为之大来以个中上们";
  const std::function<std::string(uint64_t)> kinds[] = {
      [](uint64_t i) { return std::string(1, static_cast<char>('a' + (i * i * 31 + i * 7) % 26)); },
      [&](uint64_t i) { return utf8(common[(i * i * 31 + i * 7) % 20]); },
      [](uint64_t i) { return std::string(1, static_cast<char>((i * i * 131 + i * 17) % 256)); },
  };
  for (const auto& kind : kinds) {
    for (const int n : {2, 33, 64, 65, 1000, 1024, 4097, static_cast<int>(bpe::kTreeStretch)}) {
      const std::string text = generate(n, kind).substr(0, std::min<size_t>(n, bpe::kTreeStretch));
      EXPECT_EQ(tree(real, text), heap(real, text)) << n;
    }
  }
  const BpeRanks increasing = increasingRuns();
  const BpeRanks inverted = invertedRuns();
  for (const size_t n : {3u, 7u, 33u, 1001u, 1024u}) {
    for (const std::string& s : {std::string(n, 'a'), "b" + std::string(n, 'a') + "b"}) {
      EXPECT_EQ(tree(increasing, s), heap(increasing, s)) << n;
      EXPECT_EQ(tree(inverted, s), heap(inverted, s)) << n;
    }
  }
}

// Text of a few common Chinese characters has no byte pair that no token
// holds: one stretch, the length of the text. It is cut where no token of
// the text spans the point, and must count as the heap merge of the whole.
TEST(BpeMerge, CutsWhereNoTokenSpansKeepTheCount) {
  const BpeRanks ranks = o200kRanks();
  const char32_t common[] = U"的一是不了人我在有他这为之大来以个中上们";
  const std::string text = generate(10000, [&](uint64_t i) { return utf8(common[(i * i * 31 + i * 7) % 20]); });
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t c = 1; c < text.size(); ++c) ASSERT_TRUE(ranks.Adjacent(p[c - 1], p[c])) << c;
  EXPECT_EQ(O200kEncoder::Shared()->Count(text), heap(ranks, text));
}

}  // namespace
}  // namespace mivra::agent
