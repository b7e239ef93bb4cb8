#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "term/markdown_arena.h"

namespace mivra::term::md {
namespace {

bool allZero(const void* p, size_t n) {
  auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) {
    if (b[i]) return false;
  }
  return true;
}

// The parser relies on calloc's zeroing; memory handed back and handed out
// again, in place or from a later arena on the thread, is dirty until cleared.
TEST(TermMarkdownArena, ReusedMemoryComesBackZeroed) {
  for (int round = 0; round < 2; ++round) {  // the second round runs on kept blocks
    ParseArena arena;
    cmark_mem* mem = ParseArena::Mem();
    void* a = mem->calloc(1, 200);
    void* b = mem->calloc(1, 200);
    std::memset(a, 0xAB, 200);
    std::memset(b, 0xCD, 200);
    mem->free(a);  // to the free list
    mem->free(b);  // the newest: back to the block
    void* c = mem->calloc(2, 100);
    void* d = mem->calloc(1, 200);
    EXPECT_TRUE(allZero(c, 200));
    EXPECT_TRUE(allZero(d, 200));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % alignof(std::max_align_t), 0u);
    void* big = mem->calloc(1, size_t{5} << 20);  // past any single block so far
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(allZero(big, size_t{5} << 20));
    std::memset(big, 0xEF, size_t{5} << 20);
  }
}

TEST(TermMarkdownArena, ReallocateKeepsContent) {
  ParseArena arena;
  cmark_mem* mem = ParseArena::Mem();
  auto* buf = static_cast<char*>(mem->realloc(nullptr, 10));
  std::memcpy(buf, "0123456789", 10);
  buf = static_cast<char*>(mem->realloc(buf, 100));  // the newest: grows in place
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  void* other = mem->calloc(1, 32);
  buf = static_cast<char*>(mem->realloc(buf, 5000));  // no longer the newest: moves
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  EXPECT_TRUE(allZero(other, 32));
  EXPECT_EQ(mem->calloc(SIZE_MAX / 2, 4), nullptr);
}

}  // namespace
}  // namespace mivra::term::md
