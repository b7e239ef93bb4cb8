#pragma once
// Memory for one cmark-gfm parse and the tree it builds. Internal to the
// Markdown renderer.
//
// A parse makes a node and a few small buffers for every few bytes of input,
// and frees them all together at the end. The general-purpose heap pays for
// that twice: in bookkeeping for each of the million allocations a large
// text brings, and in faulting in fresh pages one at a time when the tree
// outgrows what the heap keeps. Here allocation is a pointer bump in big
// blocks, freed small pieces are recycled by size, and the whole tree goes
// with the arena.

#include <cmark-gfm.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace mivra::term::md {

// A piece of memory the arena carves allocations from.
struct ArenaBlock {
  char* data = nullptr;
  size_t size = 0;
  bool mapped = false;  // from the system directly, not the heap
};

class ParseArena {
 public:
  // Makes this the arena of the calling thread's allocator until it is
  // destroyed; arenas on one thread nest. The blocks of a destroyed arena are
  // kept for the thread's next one, up to a bound.
  ParseArena();
  ~ParseArena();
  ParseArena(const ParseArena&) = delete;
  ParseArena& operator=(const ParseArena&) = delete;

  // The allocator for cmark_parser_new_with_mem. The parser, the tree and
  // every call that reads the tree must stay on this thread and end before
  // the arena does.
  static cmark_mem* Mem();

  // Zeroed memory of n bytes, aligned for any type; nullptr when the system
  // has no memory left (cmark then stops the program, as with malloc).
  void* Allocate(size_t n);
  // p (from Allocate or Reallocate, or nullptr) grown or shrunk to n bytes,
  // its first bytes kept.
  void* Reallocate(void* p, size_t n);
  // Gives p back for reuse within this arena.
  void Release(void* p);

 private:
  void* bump(size_t cap);
  bool grow(size_t cap);

  std::vector<ArenaBlock> blocks_;
  char* next_ = nullptr;  // free space of the newest block
  char* end_ = nullptr;
  char* last_ = nullptr;  // the newest allocation, which can grow in place
  std::vector<void*> free_;  // a free list per small size class
  ParseArena* outer_;
};

// Makes room in out for size bytes. A big buffer gets huge-page advice
// before it is first written: a rendering can be far larger than its
// Markdown, and faulting it in page by page costs more than the writing.
void ReserveAdvised(std::string& out, size_t size);

// Appends s to out, at least doubling a buffer that has no room, through
// ReserveAdvised.
inline void AppendGrowing(std::string& out, std::string_view s) {
  if (out.capacity() - out.size() < s.size()) ReserveAdvised(out, std::max(out.capacity() * 2, out.size() + s.size()));
  out.append(s);
}

// Text built in a parse arena, for the working buffers of a render: the
// arena's kept blocks are already faulted in, where a large heap buffer
// would be fresh pages at every render. Valid while the arena lives; owned
// by the arena's thread.
class ArenaText {
 public:
  explicit ArenaText(ParseArena& arena) : arena_(arena) {}
  ArenaText(const ArenaText&) = delete;
  ArenaText& operator=(const ArenaText&) = delete;

  void Append(std::string_view s) {
    if (s.empty()) return;
    if (cap_ - size_ < s.size()) grow(s.size());
    std::memcpy(data_ + size_, s.data(), s.size());
    size_ += s.size();
  }
  void Append(size_t n, char c) {
    if (n == 0) return;
    if (cap_ - size_ < n) grow(n);
    std::memset(data_ + size_, c, n);
    size_ += n;
  }
  void Clear() { size_ = 0; }
  size_t Size() const { return size_; }
  std::string_view View() const { return {data_, size_}; }

 private:
  void grow(size_t more);

  ParseArena& arena_;
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t cap_ = 0;
};

// Advises the system to back the whole huge pages within [p, p + size) with
// huge pages when they are first written; does nothing for small sizes or
// where the system has no such advice.
void AdviseHugePages(void* p, size_t size);

}  // namespace mivra::term::md
