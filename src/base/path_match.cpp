// Shell pattern matching of one path name (declared in paths.h).

#include "base/paths.h"
#include "base/utf8.h"

namespace mivra::base::paths {

const Error& ErrBadPattern() {
  static const Error* e = new Error(Error::Sentinel("syntax error in pattern"));
  return *e;
}

namespace {

// A pattern is a series of chunks: a run of stars, then the literal text,
// "?" and classes up to the next star outside a class.
struct Chunk {
  bool star;
  std::string_view text;
};

Chunk nextChunk(std::string_view& pattern) {
  Chunk c{false, {}};
  while (!pattern.empty() && pattern[0] == '*') {
    pattern.remove_prefix(1);
    c.star = true;
  }
  bool in_class = false;
  size_t i = 0;
  for (; i < pattern.size(); ++i) {
    const char ch = pattern[i];
    if (ch == '\\') {
      if (i + 1 < pattern.size()) ++i;
    } else if (ch == '[') {
      in_class = true;
    } else if (ch == ']') {
      in_class = false;
    } else if (ch == '*' && !in_class) {
      break;
    }
  }
  c.text = pattern.substr(0, i);
  pattern.remove_prefix(i);
  return c;
}

// One class bound: a character, or an escaped one. Consumes it from chunk.
bool classChar(std::string_view& chunk, char32_t& out) {
  if (chunk.empty() || chunk[0] == '-' || chunk[0] == ']') return false;
  if (chunk[0] == '\\') {
    chunk.remove_prefix(1);
    if (chunk.empty()) return false;
  }
  const DecodedRune r = DecodeRune(chunk, 0);
  chunk.remove_prefix(static_cast<size_t>(r.size));
  out = r.rune;
  // A bound is always followed by more of the class.
  return r.valid && !chunk.empty();
}

// Parses the class after "[" and tells whether r is in it.
bool matchClass(std::string_view& chunk, char32_t r, bool& bad) {
  bool negated = false;
  if (!chunk.empty() && chunk[0] == '^') {
    negated = true;
    chunk.remove_prefix(1);
  }
  bool found = false;
  for (int ranges = 0;; ++ranges) {
    if (!chunk.empty() && chunk[0] == ']' && ranges > 0) {
      chunk.remove_prefix(1);
      break;
    }
    char32_t lo = 0, hi = 0;
    if (!classChar(chunk, lo)) return bad = true, false;
    hi = lo;
    if (chunk[0] == '-') {
      chunk.remove_prefix(1);
      if (!classChar(chunk, hi)) return bad = true, false;
    }
    if (lo <= r && r <= hi) found = true;
  }
  return found != negated;
}

enum class ChunkResult { kMatch, kNoMatch, kBad };

// Matches chunk against the start of s; on a match s becomes the rest. The
// whole chunk is parsed even after a mismatch, so a malformed one is noticed.
ChunkResult matchChunk(std::string_view chunk, std::string_view& s) {
  bool failed = false;
  while (!chunk.empty()) {
    if (!failed && s.empty()) failed = true;
    switch (chunk[0]) {
      case '[': {
        char32_t r = 0;
        if (!failed) {
          const DecodedRune d = DecodeRune(s, 0);
          r = d.rune;
          s.remove_prefix(static_cast<size_t>(d.size));
        }
        chunk.remove_prefix(1);
        bool bad = false;
        const bool in = matchClass(chunk, r, bad);
        if (bad) return ChunkResult::kBad;
        if (!in) failed = true;
        break;
      }
      case '?':
        if (!failed) {
          if (s[0] == '/') failed = true;
          s.remove_prefix(static_cast<size_t>(DecodeRune(s, 0).size));
        }
        chunk.remove_prefix(1);
        break;
      case '\\':
        chunk.remove_prefix(1);
        if (chunk.empty()) return ChunkResult::kBad;
        [[fallthrough]];
      default:
        if (!failed) {
          if (chunk[0] != s[0]) failed = true;
          s.remove_prefix(1);
        }
        chunk.remove_prefix(1);
    }
  }
  return failed ? ChunkResult::kNoMatch : ChunkResult::kMatch;
}

// After a mismatch: a malformed rest of the pattern is still an error.
Result<bool> noMatch(std::string_view pattern) {
  while (!pattern.empty()) {
    const Chunk c = nextChunk(pattern);
    std::string_view empty;
    if (matchChunk(c.text, empty) == ChunkResult::kBad) return ErrBadPattern();
  }
  return false;
}

}  // namespace

Result<bool> Match(std::string_view pattern, std::string_view name) {
  while (!pattern.empty()) {
    const Chunk c = nextChunk(pattern);
    if (c.star && c.text.empty()) return name.find('/') == std::string_view::npos;
    std::string_view rest = name;
    const ChunkResult first = matchChunk(c.text, rest);
    // The chunk must consume the whole name when it is the last one.
    if (first == ChunkResult::kMatch && (rest.empty() || !pattern.empty())) {
      name = rest;
      continue;
    }
    if (first == ChunkResult::kBad) return ErrBadPattern();
    bool advanced = false;
    if (c.star) {
      // Let the star take one more character at a time, never a "/".
      for (size_t i = 0; i < name.size() && name[i] != '/'; ++i) {
        rest = name.substr(i + 1);
        const ChunkResult r = matchChunk(c.text, rest);
        if (r == ChunkResult::kBad) return ErrBadPattern();
        if (r == ChunkResult::kMatch) {
          if (pattern.empty() && !rest.empty()) continue;
          name = rest;
          advanced = true;
          break;
        }
      }
    }
    if (!advanced) return noMatch(pattern);
  }
  return name.empty();
}

bool Matches(std::string_view pattern, std::string_view name) {
  const Result<bool> r = Match(pattern, name);
  return r.ok() && *r;
}

}  // namespace mivra::base::paths
