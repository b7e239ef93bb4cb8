/*
 * Serialises a raw graph to one byte string and back, so that it can cross a process boundary. The
 * encoder writes the magic line, the three lists and the degraded flag through Writer; the decoder
 * takes the same sequence off the front of a view through Reader. Both sides must list a record's
 * fields in the same order, since only the field count is checked. One failed read rejects the
 * whole envelope.
 */
#include <cstring>

#include "codegraph/child_build.h"

namespace mivra::codegraph {
namespace {

// Tagged, length-prefixed little-endian fields: the magic line names the
// format, each list starts with its tag and count, and every record carries
// its field count, so a reader of another layout fails instead of misreading.
constexpr std::string_view kMagic = "mivra-codegraph-envelope 1\n";

class Writer {
 public:
  // Lowest byte first whatever the host's byte order: 258 is written as 02 01 and six zero bytes.
  void u64(uint64_t v) {
    char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(v >> (8 * i));
    out.append(b, 8);
  }
  void str(std::string_view s) {
    // The length goes first, so text may hold any byte, NUL and line feeds included: "ab" takes 10
    // bytes.
    u64(s.size());
    out.append(s);
  }
  std::string out;
};

class Reader {
 public:
  explicit Reader(std::string_view d) : d_(d) {}
  bool u64(uint64_t& v) {
    if (d_.size() < 8) return false;
    v = 0;
    // Going through unsigned char stops sign extension; a plain char of FF could otherwise set all
    // the higher bits too.
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(d_[i])) << (8 * i);
    d_.remove_prefix(8);
    return true;
  }
  bool i64(int64_t& v) {
    uint64_t u = 0;
    if (!u64(u)) return false;
    v = static_cast<int64_t>(u);
    return true;
  }
  bool str(std::string& s) {
    uint64_t n = 0;
    // Comparing with the bytes left before assigning makes an absurd length fail without
    // allocating for it.
    if (!u64(n) || n > d_.size()) return false;
    s.assign(d_.substr(0, n));
    d_.remove_prefix(n);
    return true;
  }
  bool expect(std::string_view tag, uint64_t fields, uint64_t& count) {
    std::string t;
    uint64_t f = 0;
    return str(t) && t == tag && u64(f) && f == fields && u64(count);
  }
  bool done() const { return d_.empty(); }

 private:
  std::string_view d_;
};

}  // namespace

std::string EncodeEnvelope(const RawGraph& g, bool degraded) {
  Writer w;
  w.out.append(kMagic);
  w.str("Symbols");
  // This count, the fields written below and the decoder's expect call and reads must change
  // together.
  w.u64(9);
  w.u64(g.Symbols.size());
  for (const auto& s : g.Symbols) {
    w.str(s.Name), w.str(s.Kind), w.str(s.File), w.u64(static_cast<uint64_t>(s.Line));
    w.u64(static_cast<uint64_t>(s.EndLine)), w.str(s.Container), w.str(s.Signature), w.str(s.Lang), w.u64(s.Exported);
  }
  w.str("Refs");
  w.u64(3);
  w.u64(g.Refs.size());
  for (const auto& r : g.Refs) w.str(r.Name), w.str(r.File), w.u64(static_cast<uint64_t>(r.Line));
  w.str("Edges");
  w.u64(6);
  w.u64(g.Edges.size());
  for (const auto& e : g.Edges) {
    w.str(e.From), w.str(e.To), w.str(e.ToQual), w.str(e.Kind), w.str(e.File), w.u64(static_cast<uint64_t>(e.Line));
  }
  w.str("Degraded");
  w.u64(degraded);
  return std::move(w.out);
}

// Rebuilding through the add functions fills the lookup maps as a walk in
// this process would have, since the raw edges are kept as first added.
base::Result<Assembled> DecodeEnvelope(std::string_view data) {
  const base::Error bad("malformed envelope");
  if (!data.starts_with(kMagic)) return bad;
  Reader r(data.substr(kMagic.size()));
  RawGraph g;
  uint64_t n = 0, flag = 0;
  if (!r.expect("Symbols", 9, n)) return bad;
  // The count is not used to reserve memory; one that is too large fails at the first record the
  // data does not hold.
  for (uint64_t i = 0; i < n; ++i) {
    Symbol s;
    if (!(r.str(s.Name) && r.str(s.Kind) && r.str(s.File) && r.i64(s.Line) && r.i64(s.EndLine) &&
          r.str(s.Container) && r.str(s.Signature) && r.str(s.Lang) && r.u64(flag))) {
      return bad;
    }
    s.Exported = flag != 0;
    g.Symbols.push_back(std::move(s));
  }
  if (!r.expect("Refs", 3, n)) return bad;
  for (uint64_t i = 0; i < n; ++i) {
    Ref ref;
    if (!(r.str(ref.Name) && r.str(ref.File) && r.i64(ref.Line))) return bad;
    g.Refs.push_back(std::move(ref));
  }
  if (!r.expect("Edges", 6, n)) return bad;
  for (uint64_t i = 0; i < n; ++i) {
    Edge e;
    if (!(r.str(e.From) && r.str(e.To) && r.str(e.ToQual) && r.str(e.Kind) && r.str(e.File) && r.i64(e.Line))) {
      return bad;
    }
    g.Edges.push_back(std::move(e));
  }
  std::string tag;
  // Bytes left after the flag also make the envelope malformed.
  if (!r.str(tag) || tag != "Degraded" || !r.u64(flag) || !r.done()) return bad;
  return Assembled{std::make_shared<Graph>(rebuildFromRaw(std::move(g))), flag != 0};
}

}  // namespace mivra::codegraph
