#include "term/markdown_arena.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace mivra::term::md {
namespace {

// Every allocation is preceded by a header holding its capacity, and both are
// aligned like malloc's memory.
constexpr size_t kAlign = alignof(std::max_align_t);
constexpr size_t kHeader = kAlign;
// Freed pieces up to this size are kept for reuse, one list per size; the
// tree's nodes and short texts are all of these few sizes.
constexpr size_t kSmallMax = 1024;
constexpr size_t kClasses = kSmallMax / kAlign + 1;

constexpr size_t kFirstBlock = size_t{64} << 10;
constexpr size_t kMaxBlock = size_t{64} << 20;
// Blocks from this size on are mapped from the system and may use huge
// pages: a large text's tree is written once from end to end, and faulting it
// in by 4 KiB pages costs more than building it.
constexpr size_t kMappedBlock = size_t{2} << 20;

thread_local ParseArena* current = nullptr;

size_t& capacityOf(void* p) { return *reinterpret_cast<size_t*>(static_cast<char*>(p) - sizeof(size_t)); }

size_t roundUp(size_t n) { return (std::max(n, size_t{1}) + kAlign - 1) & ~(kAlign - 1); }

void* arenaCalloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / 2 / size) return nullptr;
  return current->Allocate(count * size);
}
void* arenaRealloc(void* p, size_t n) { return current->Reallocate(p, n); }
void arenaFree(void* p) { current->Release(p); }

cmark_mem kMem = {arenaCalloc, arenaRealloc, arenaFree};

// Mapped blocks are aligned to and sized in huge pages, so that the advice
// can take effect over the whole block.
constexpr size_t kHugePage = size_t{2} << 20;

ArenaBlock newBlock(size_t size) {
  ArenaBlock b;
  if (size < kMappedBlock) {
    b.data = static_cast<char*>(std::malloc(size));
    b.size = b.data ? size : 0;
    return b;
  }
  size = (size + kHugePage - 1) & ~(kHugePage - 1);
#if defined(__linux__)
  void* p = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return b;
  auto start = reinterpret_cast<uintptr_t>(p);
  uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(p, aligned - start);
  munmap(reinterpret_cast<void*>(aligned + size), start + kHugePage - aligned);
  b.data = reinterpret_cast<char*>(aligned);
  AdviseHugePages(b.data, size);
#else
  b.data = static_cast<char*>(std::malloc(size));
  if (!b.data) return b;
#endif
  b.size = size;
  b.mapped = true;
  return b;
}

void freeBlock(const ArenaBlock& b) {
#if defined(__linux__)
  if (b.mapped) {
    munmap(b.data, b.size);
    return;
  }
#endif
  std::free(b.data);
}

// Blocks of finished parses, kept for the thread's next parse up to kKeep
// bytes: renders follow one another, and memory already faulted in is far
// cheaper than fresh pages. A megabyte of dense Markdown (a code span or a
// table cell every few bytes) makes a tree of over a hundred megabytes.
constexpr size_t kKeep = size_t{128} << 20;
struct BlockPool {
  std::vector<ArenaBlock> blocks;
  size_t bytes = 0;

  ~BlockPool() {
    for (const ArenaBlock& b : blocks) freeBlock(b);
  }

  // The largest kept block if it holds need bytes.
  bool Take(size_t need, ArenaBlock& out) {
    auto it = std::max_element(blocks.begin(), blocks.end(),
                               [](const ArenaBlock& a, const ArenaBlock& b) { return a.size < b.size; });
    if (it == blocks.end() || it->size < need) return false;
    out = *it;
    bytes -= it->size;
    blocks.erase(it);
    return true;
  }

  void Give(const ArenaBlock& b) {
    if (bytes + b.size > kKeep) {
      freeBlock(b);
      return;
    }
    blocks.push_back(b);
    bytes += b.size;
  }
};
thread_local BlockPool pool;

}  // namespace

void AdviseHugePages(void* p, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  auto start = reinterpret_cast<uintptr_t>(p);
  uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t last = (start + size) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)p;
  (void)size;
#endif
}

void ReserveAdvised(std::string& out, size_t size) {
  if (size <= out.capacity()) return;
  std::string bigger;
  bigger.reserve(size);
  AdviseHugePages(bigger.data(), bigger.capacity());
  bigger.append(out);
  out.swap(bigger);
}

void ArenaText::grow(size_t more) {
  size_t cap = std::max({cap_ * 2, size_ + more, size_t{256}});
  auto* p = static_cast<char*>(arena_.Reallocate(data_, cap));
  if (!p) throw std::bad_alloc();
  data_ = p;
  cap_ = cap;
}

ParseArena::ParseArena() : free_(kClasses, nullptr), outer_(current) { current = this; }

ParseArena::~ParseArena() {
  current = outer_;
  // The largest blocks are the ones worth keeping.
  std::sort(blocks_.begin(), blocks_.end(), [](const ArenaBlock& a, const ArenaBlock& b) { return a.size > b.size; });
  for (const ArenaBlock& b : blocks_) pool.Give(b);
}

cmark_mem* ParseArena::Mem() { return &kMem; }

void* ParseArena::Allocate(size_t n) {
  if (n > SIZE_MAX / 2) return nullptr;
  size_t cap = roundUp(n);
  if (cap <= kSmallMax) {
    void*& head = free_[cap / kAlign];
    if (head) {
      void* p = head;
      head = *static_cast<void**>(p);
      std::memset(p, 0, cap);
      return p;
    }
  }
  return bump(cap);
}

void* ParseArena::Reallocate(void* p, size_t n) {
  if (!p) return Allocate(n);
  if (n > SIZE_MAX / 2) return nullptr;
  size_t& cap = capacityOf(p);
  if (n <= cap) return p;
  size_t want = roundUp(n);
  // The newest allocation grows where it is while its block has room, as a
  // buffer being filled usually does.
  if (p == last_ && static_cast<size_t>(end_ - static_cast<char*>(p)) >= want) {
    std::memset(static_cast<char*>(p) + cap, 0, want - cap);
    next_ = static_cast<char*>(p) + want;
    cap = want;
    return p;
  }
  void* q = Allocate(n);
  if (!q) return nullptr;
  std::memcpy(q, p, cap);
  Release(p);
  return q;
}

void ParseArena::Release(void* p) {
  if (!p) return;
  size_t cap = capacityOf(p);
  if (p == last_) {  // the newest allocation: its space goes back to the block
    next_ = static_cast<char*>(p) - kHeader;
    last_ = nullptr;
    return;
  }
  if (cap <= kSmallMax) {
    void*& head = free_[cap / kAlign];
    *static_cast<void**>(p) = head;
    head = p;
  }
  // Larger pieces stay unused until the arena goes: they are few, since
  // buffers grow by half their size at a time.
}

void* ParseArena::bump(size_t cap) {
  if (static_cast<size_t>(end_ - next_) < kHeader + cap && !grow(kHeader + cap)) return nullptr;
  char* p = next_ + kHeader;
  next_ = p + cap;
  capacityOf(p) = cap;
  // Space given back by Release of the newest allocation may hold old bytes.
  std::memset(p, 0, cap);
  last_ = p;
  return p;
}

bool ParseArena::grow(size_t need) {
  size_t size = blocks_.empty() ? kFirstBlock : std::min(blocks_.back().size * 2, kMaxBlock);
  size = std::max(size, need);
  ArenaBlock b;
  if (!pool.Take(need, b)) b = newBlock(size);
  if (!b.data) return false;
  blocks_.push_back(b);
  next_ = b.data;
  end_ = b.data + b.size;
  last_ = nullptr;
  return true;
}

}  // namespace mivra::term::md
