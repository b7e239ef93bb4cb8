#pragma once
// A minimal CBOR (RFC 8949) writer and reader for the history file: enough
// to write definite-length maps, arrays, texts and integers, and to read them
// back while skipping any other well-formed item (floats, byte strings,
// tags, indefinite lengths, simple values) that a later version may add.
// Working on the bytes directly keeps a 5 MB history well inside a frame.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mivra::session::cbor {

enum Major : uint8_t { kUint = 0, kNegInt = 1, kBytes = 2, kText = 3, kArray = 4, kMap = 5, kTag = 6, kSimple = 7 };

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  void Head(Major major, uint64_t arg);
  void Text(std::string_view s) {
    Head(kText, s.size());
    out_.append(s);
  }
  void Int(int64_t v) { v >= 0 ? Head(kUint, static_cast<uint64_t>(v)) : Head(kNegInt, static_cast<uint64_t>(-(v + 1))); }

 private:
  std::string& out_;
};

struct Head {
  Major major;
  uint64_t arg;      // length, count, value or tag number
  bool indefinite;   // length not given: items up to a break (0xff)
  uint8_t info;      // the low five bits of the initial byte
};

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  bool AtEnd() const { return pos_ == in_.size(); }
  // The next item's head, tags skipped.
  base::Result<cbor::Head> ReadHead();
  base::Result<std::string_view> ReadText();  // a text; null reads as ""
  base::Result<int64_t> ReadInt();
  // Count of a definite array or map (null reads as 0); indefinite ones are
  // refused for the fields the store itself writes.
  base::Result<uint64_t> ReadCount(Major major);
  base::Status Skip();  // one whole item, whatever it is

 private:
  base::Result<uint8_t> byte();
  base::Status skipBody(const cbor::Head& h, int depth);
  base::Status skipItem(int depth);

  std::string_view in_;
  size_t pos_ = 0;
};

// Errors: input ended inside an item; anything else malformed.
const base::Error& ErrTruncated();
base::Error Malformed(std::string_view what);

}  // namespace mivra::session::cbor
