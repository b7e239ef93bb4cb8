/*
 * Encodes and decodes CBOR items over a string held in memory. The writer appends to the caller's
 * string; the reader moves one position forward through its view, and its typed reads and skips
 * start by taking a head. Bytes consumed before an error are not given back, so a reader is of no
 * further use once a call has failed.
 */
#include "session/cbor.h"

namespace mivra::session::cbor {

using base::Error;
using base::Result;
using base::Status;

namespace {
// Skipping recurses once per nested container, so this bound keeps deep nesting from exhausting
// the stack. The outermost item has depth 0.
constexpr int kMaxDepth = 64;
constexpr uint8_t kNull = 0xf6;
constexpr uint8_t kBreak = 0xff;
}  // namespace

const Error& ErrTruncated() {
  static const Error* e = new Error(Error::Sentinel("unexpected EOF"));
  return *e;
}

Error Malformed(std::string_view what) { return Error("malformed CBOR: " + std::string(what)); }

// Picks the shortest form that holds arg. For a text of 300 bytes, m is 0x60, 300 needs two bytes,
// and the output is 0x79 0x01 0x2c, high byte first.
void Writer::Head(Major major, uint64_t arg) {
  const auto m = static_cast<uint8_t>(major << 5);
  int extra = 0;
  if (arg < 24) {
    out_.push_back(static_cast<char>(m | arg));
    return;
  }
  if (arg <= 0xff) {
    out_.push_back(static_cast<char>(m | 24));
    extra = 1;
  } else if (arg <= 0xffff) {
    out_.push_back(static_cast<char>(m | 25));
    extra = 2;
  } else if (arg <= 0xffffffffu) {
    out_.push_back(static_cast<char>(m | 26));
    extra = 4;
  } else {
    out_.push_back(static_cast<char>(m | 27));
    extra = 8;
  }
  for (int i = extra - 1; i >= 0; --i) out_.push_back(static_cast<char>((arg >> (8 * i)) & 0xff));
}

Result<uint8_t> Reader::byte() {
  if (pos_ >= in_.size()) return ErrTruncated();
  return static_cast<uint8_t>(in_[pos_++]);
}

Result<Head> Reader::ReadHead() {
  for (;;) {
    const uint8_t b = MIVRA_TRY(byte());
    Head h{static_cast<Major>(b >> 5), 0, false, static_cast<uint8_t>(b & 0x1f)};
    if (h.info < 24) {
      h.arg = h.info;
    } else if (h.info <= 27) {
      // Info 24, 25, 26 and 27 announce 1, 2, 4 and 8 argument bytes.
      const int n = 1 << (h.info - 24);
      for (int i = 0; i < n; ++i) h.arg = (h.arg << 8) | MIVRA_TRY(byte());
    } else if (h.info == 31 && h.major >= kBytes && h.major <= kMap) {
      h.indefinite = true;
    } else if (!(h.info == 31 && h.major == kSimple)) {
      return Malformed("reserved additional information");
    }
    // A tag's number is dropped and the loop reads on to the item it marks. A break also gets this
    // far, as kSimple with info 31, and is left for the caller to judge.
    if (h.major != kTag) return h;
  }
}

Result<std::string_view> Reader::ReadText() {
  const Head h = MIVRA_TRY(ReadHead());
  if (h.major == kSimple && h.info == (kNull & 0x1f)) return std::string_view();
  if (h.major != kText || h.indefinite) return Malformed("want text");
  // Comparing with the bytes left, rather than adding arg to pos_, cannot wrap around for a huge
  // length.
  if (h.arg > in_.size() - pos_) return ErrTruncated();
  std::string_view s = in_.substr(pos_, h.arg);
  pos_ += h.arg;
  return s;
}

Result<int64_t> Reader::ReadInt() {
  const Head h = MIVRA_TRY(ReadHead());
  // The bound keeps both signs in range: a kNegInt with arg INT64_MAX gives -1 - INT64_MAX, which
  // is exactly INT64_MIN.
  if ((h.major != kUint && h.major != kNegInt) || h.arg > static_cast<uint64_t>(INT64_MAX)) {
    return Malformed("want integer");
  }
  const auto v = static_cast<int64_t>(h.arg);
  return h.major == kUint ? v : -1 - v;
}

Result<uint64_t> Reader::ReadCount(Major major) {
  const Head h = MIVRA_TRY(ReadHead());
  if (h.major == kSimple && h.info == (kNull & 0x1f)) return uint64_t{0};
  if (h.major != major) return Malformed(major == kMap ? "want map" : "want list");
  if (h.indefinite) return Malformed("indefinite length");
  // Every entry takes at least one byte: a count beyond the input is a cut.
  if (h.arg > in_.size() - pos_) return ErrTruncated();
  return h.arg;
}

Status Reader::Skip() { return skipItem(0); }

Status Reader::skipItem(int depth) {
  if (depth > kMaxDepth) return Malformed("nested too deeply");
  const Head h = MIVRA_TRY(ReadHead());
  return skipBody(h, depth);
}

Status Reader::skipBody(const Head& h, int depth) {
  switch (h.major) {
    case kUint:
    case kNegInt:
    case kTag:
      return base::Ok();
    case kSimple:
      if (h.info == 31) return Malformed("unexpected break");
      return base::Ok();
    case kBytes:
    case kText:
      if (h.indefinite) {
        for (;;) {
          if (pos_ < in_.size() && static_cast<uint8_t>(in_[pos_]) == kBreak) {
            ++pos_;
            return base::Ok();
          }
          const Head chunk = MIVRA_TRY(ReadHead());
          // Chunks must be definite and of the same major type as the string they belong to.
          if (chunk.major != h.major || chunk.indefinite) return Malformed("bad string chunk");
          MIVRA_TRY(skipBody(chunk, depth));
        }
      }
      if (h.arg > in_.size() - pos_) return ErrTruncated();
      pos_ += h.arg;
      return base::Ok();
    case kArray:
    case kMap: {
      const uint64_t per = h.major == kMap ? 2 : 1;
      if (h.indefinite) {
        for (;;) {
          if (pos_ >= in_.size()) return ErrTruncated();
          if (static_cast<uint8_t>(in_[pos_]) == kBreak) {
            ++pos_;
            return base::Ok();
          }
          // A break is accepted only between entries. In a map, one that stands where a value
          // belongs reaches skipItem and is an error.
          for (uint64_t k = 0; k < per; ++k) MIVRA_TRY(skipItem(depth + 1));
        }
      }
      if (h.arg > in_.size() - pos_) return ErrTruncated();
      // The check above limits arg to the bytes left, so doubling it for a map cannot overflow.
      for (uint64_t i = 0; i < h.arg * per; ++i) MIVRA_TRY(skipItem(depth + 1));
      return base::Ok();
    }
  }
  return Malformed("unknown major type");
}

}  // namespace mivra::session::cbor
