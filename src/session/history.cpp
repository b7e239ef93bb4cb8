/*
 * Turns a list of stored messages into the magic followed by one CBOR array of maps, and back.
 * Encoding announces each map's entry count before its fields, so count and fields must follow the
 * same conditions. Decoding passes one reader and one size budget down through nested callbacks,
 * and the first error ends the whole read. No partial list is returned.
 */
#include "session/history.h"

#include "base/crypto.h"
#include "base/files.h"
#include "session/cbor.h"
#include "session/store_files.h"

namespace mivra::session {

using base::Error;
using base::Result;
using base::Status;

// Stands for a file with no bytes at all, as opposed to one that was cut short.
const Error& ErrEOF() {
  static const Error* e = new Error(Error::Sentinel("EOF"));
  return *e;
}

const Error& ErrUnexpectedEOF() { return cbor::ErrTruncated(); }

namespace {

using cbor::Major;

// ---- encoding ----
// Maps are written with their non-empty fields in declaration order.

struct MapWriter {
  cbor::Writer& w;
  // An empty value writes nothing, so the count in the map's head must leave it out by the same
  // test.
  void text(std::string_view key, const std::string& v) {
    if (v.empty()) return;
    w.Text(key);
    w.Text(v);
  }
};

int countNonEmpty(std::initializer_list<bool> set) {
  int n = 0;
  for (bool b : set) n += b ? 1 : 0;
  return n;
}

void encodePart(cbor::Writer& w, const StoredContentPart& p) {
  // A part with Type and Text but no image has count 2, so its head is 0xa2.
  w.Head(cbor::kMap, countNonEmpty({!p.Type.empty(), !p.Text.empty(), p.ImageURL.has_value()}));
  MapWriter m{w};
  m.text("Type", p.Type);
  m.text("Text", p.Text);
  if (p.ImageURL) {
    w.Text("ImageURL");
    // An image with an empty URL is written as an empty map, so decodePart still restores it as
    // present.
    w.Head(cbor::kMap, p.ImageURL->URL.empty() ? 0 : 1);
    m.text("URL", p.ImageURL->URL);
  }
}

void encodeCall(cbor::Writer& w, const StoredToolCall& c) {
  // The nested Function map is left out only when both of its texts are empty.
  const bool has_fn = !c.Function.Name.empty() || !c.Function.Arguments.empty();
  w.Head(cbor::kMap, countNonEmpty({!c.ID.empty(), !c.Type.empty(), c.Index != 0, has_fn}));
  MapWriter m{w};
  m.text("ID", c.ID);
  m.text("Type", c.Type);
  if (c.Index != 0) {
    w.Text("Index");
    w.Int(c.Index);
  }
  if (has_fn) {
    w.Text("Function");
    w.Head(cbor::kMap, countNonEmpty({!c.Function.Name.empty(), !c.Function.Arguments.empty()}));
    m.text("Name", c.Function.Name);
    m.text("Arguments", c.Function.Arguments);
  }
}

void encodeMessage(cbor::Writer& w, const StoredMessage& msg) {
  // These tests must match the writes below one for one. A new field needs both, or the reader
  // would take the next message's bytes for a key, or a key for the next message.
  w.Head(cbor::kMap, countNonEmpty({!msg.Role.empty(), !msg.Content.empty(), !msg.ContentParts.empty(),
                                    !msg.ReasoningContent.empty(), !msg.ToolCalls.empty(), !msg.ToolCallID.empty(),
                                    !msg.Name.empty(), !msg.ImagePaths.empty(), !msg.WorkingMode.empty()}));
  MapWriter m{w};
  m.text("Role", msg.Role);
  m.text("Content", msg.Content);
  if (!msg.ContentParts.empty()) {
    w.Text("ContentParts");
    w.Head(cbor::kArray, msg.ContentParts.size());
    for (const auto& p : msg.ContentParts) encodePart(w, p);
  }
  m.text("ReasoningContent", msg.ReasoningContent);
  if (!msg.ToolCalls.empty()) {
    w.Text("ToolCalls");
    w.Head(cbor::kArray, msg.ToolCalls.size());
    for (const auto& c : msg.ToolCalls) encodeCall(w, c);
  }
  m.text("ToolCallID", msg.ToolCallID);
  m.text("Name", msg.Name);
  if (!msg.ImagePaths.empty()) {
    w.Text("ImagePaths");
    w.Head(cbor::kArray, msg.ImagePaths.size());
    // Written even when empty, unlike map fields, because the array's head has already counted
    // every path.
    for (const auto& p : msg.ImagePaths) w.Text(p);
  }
  m.text("WorkingMode", msg.WorkingMode);
}

// Appends the CBOR body to out.
void encodeInto(const std::vector<StoredMessage>& messages, std::string& out) {
  cbor::Writer w(out);
  w.Head(cbor::kArray, messages.size());
  for (const auto& m : messages) encodeMessage(w, m);
}

// ---- decoding ----
// Each reader looks only at the keys it knows; every other key's value is
// skipped whole, which is what lets older readers open newer files.

// A damaged file can hold a million one-byte empty records, each of which
// becomes a record of hundreds of bytes in memory. Real histories decode to
// a few times their size (texts dominate), so the decoded records and texts
// are held to a fixed multiple of the file, plus room for a few records in a
// tiny file; past it the file is refused.
constexpr uint64_t kDecodeFactor = 32;
// A body of 1,000 bytes may decode to 32 * 1,000 + 65,536 = 97,536 bytes.
constexpr uint64_t kDecodeAllowance = 64 * 1024;

class DecodeBudget {
 public:
  explicit DecodeBudget(size_t body_size) : left_(kDecodeFactor * body_size + kDecodeAllowance) {}

  Status Take(uint64_t count, uint64_t each) {
    // Dividing avoids an overflow in count * each: with 100 left and 40 each, 100 / 40 is 2, so a
    // count of 3 is refused. An empty text costs nothing.
    if (each != 0 && count > left_ / each) {
      return Error("decoded size exceeds " + std::to_string(kDecodeFactor) + " times the file size");
    }
    left_ -= count * each;
    return base::Ok();
  }

 private:
  uint64_t left_;
};

// The budget belongs to the whole body, so all nested lists and texts draw on the same amount.
struct Decoder {
  cbor::Reader r;
  DecodeBudget budget;
};

Error fieldError(std::string_view field, const Error& err) {
  // A cut file is reported as such, without a field name, so callers can still tell it from
  // malformed data.
  if (err.Is(ErrUnexpectedEOF())) return err;
  return Wrap("field " + std::string(field), err);
}

// Calls on_field(key) for each key of a map; on_field reads the value or
// returns false to have it skipped.
template <typename OnField>
Status forEachField(Decoder& d, std::string_view what, OnField&& on_field) {
  auto n = d.r.ReadCount(cbor::kMap);
  if (!n.ok()) return fieldError(what, n.error());
  for (uint64_t i = 0; i < *n; ++i) {
    auto key = d.r.ReadText();
    if (!key.ok()) return fieldError(what, key.error());
    // True means the value was consumed. A callback that returns false must not have read any of
    // it, because Skip then expects to stand at its start.
    Result<bool> handled = on_field(*key);
    // Passed on as it is: the reader that failed has already named its field.
    if (!handled.ok()) return std::move(handled).error();
    if (*handled) continue;
    if (auto st = d.r.Skip(); !st.ok()) return fieldError(*key, st.error());
  }
  return base::Ok();
}

Result<bool> readText(Decoder& d, std::string_view key, std::string& out) {
  auto t = d.r.ReadText();
  if (!t.ok()) return fieldError(key, t.error());
  // Charged before the copy is made; until then t is only a view into the body. A repeated key
  // replaces the earlier text but is charged again.
  MIVRA_TRY(d.budget.Take(1, t->size()));
  out.assign(*t);
  return true;
}

// Appends the list's items to out, read one by one by read_one(item).
template <typename T, typename ReadOne>
Result<bool> readList(Decoder& d, std::string_view key, std::vector<T>& out, ReadOne&& read_one) {
  auto n = d.r.ReadCount(cbor::kArray);
  if (!n.ok()) return fieldError(key, n.error());
  // Must precede the reserve, so that a damaged count is refused before memory is requested for
  // it.
  MIVRA_TRY(d.budget.Take(*n, sizeof(T)));
  out.reserve(out.size() + *n);
  for (uint64_t i = 0; i < *n; ++i) MIVRA_TRY(read_one(out.emplace_back()));
  return true;
}

Status decodePart(Decoder& d, StoredContentPart& p) {
  return forEachField(d, "ContentParts", [&](std::string_view key) -> Result<bool> {
    if (key == "Type") return readText(d, key, p.Type);
    if (key == "Text") return readText(d, key, p.Text);
    if (key != "ImageURL") return false;
    // Done before the map is read, so a null or empty map still leaves the image present, and a
    // repeated key starts afresh.
    p.ImageURL.emplace();
    MIVRA_TRY(forEachField(d, key, [&](std::string_view k) -> Result<bool> {
      if (k == "URL") return readText(d, k, p.ImageURL->URL);
      return false;
    }));
    return true;
  });
}

Status decodeCall(Decoder& d, StoredToolCall& c) {
  return forEachField(d, "ToolCalls", [&](std::string_view key) -> Result<bool> {
    if (key == "ID") return readText(d, key, c.ID);
    if (key == "Type") return readText(d, key, c.Type);
    if (key == "Index") {
      auto v = d.r.ReadInt();
      if (!v.ok()) return fieldError(key, v.error());
      // The value is taken as read; negative numbers are accepted.
      c.Index = *v;
      return true;
    }
    if (key != "Function") return false;
    MIVRA_TRY(forEachField(d, key, [&](std::string_view k) -> Result<bool> {
      if (k == "Name") return readText(d, k, c.Function.Name);
      if (k == "Arguments") return readText(d, k, c.Function.Arguments);
      return false;
    }));
    return true;
  });
}

Result<bool> decodeMessageField(Decoder& d, std::string_view key, StoredMessage& m) {
  if (key == "Role") return readText(d, key, m.Role);
  if (key == "Content") return readText(d, key, m.Content);
  if (key == "ReasoningContent") return readText(d, key, m.ReasoningContent);
  if (key == "ToolCallID") return readText(d, key, m.ToolCallID);
  if (key == "Name") return readText(d, key, m.Name);
  if (key == "WorkingMode") return readText(d, key, m.WorkingMode);
  if (key == "ContentParts") {
    return readList(d, key, m.ContentParts, [&](StoredContentPart& p) { return decodePart(d, p); });
  }
  if (key == "ToolCalls") {
    return readList(d, key, m.ToolCalls, [&](StoredToolCall& c) { return decodeCall(d, c); });
  }
  if (key == "ImagePaths") {
    // readText reports a bool that readList has no use for, so only its error is passed on. A null
    // item becomes an empty path.
    return readList(d, key, m.ImagePaths, [&](std::string& path) -> Status {
      MIVRA_TRY(readText(d, key, path));
      return base::Ok();
    });
  }
  // An unknown key: forEachField skips its value.
  return false;
}

Result<std::vector<StoredMessage>> decodeBody(std::string_view body) {
  Decoder d{cbor::Reader(body), DecodeBudget(body.size())};
  auto n = d.r.ReadCount(cbor::kArray);
  if (!n.ok()) {
    // Truncation keeps its own error; any other failure at this point means the body does not
    // start with a usable list.
    if (n.error().Is(ErrUnexpectedEOF())) return n.error();
    return Error("want a list of messages");
  }
  std::vector<StoredMessage> out;
  MIVRA_TRY(d.budget.Take(*n, sizeof(StoredMessage)));
  out.reserve(*n);
  for (uint64_t i = 0; i < *n; ++i) {
    StoredMessage& m = out.emplace_back();
    MIVRA_TRY(forEachField(d, "message", [&](std::string_view key) { return decodeMessageField(d, key, m); }));
  }
  // The array must fill the body exactly; bytes left over mean the file is not what the encoder
  // wrote.
  if (!d.r.AtEnd()) return Error("data after the message list");
  return out;
}

}  // namespace

std::string EncodeHistory(const std::vector<StoredMessage>& messages) {
  std::string out;
  encodeInto(messages, out);
  return out;
}

Result<std::vector<StoredMessage>> DecodeHistory(std::string_view body) {
  auto out = decodeBody(body);
  if (!out.ok()) return Wrap("decode history", out.error());
  return out;
}

Status WriteHistoryFile(const std::string& path, const std::vector<StoredMessage>& messages) {
  // The magic and the body share one buffer, so the file goes out in a single write call.
  std::string data(kHistoryMagic);
  encodeInto(messages, data);
  // Owner-only and replaced whole, like every file of the store.
  return WritePrivateFile(path, data);
}

Result<std::vector<StoredMessage>> ReadHistoryFile(const std::string& path) {
  const std::string data = MIVRA_TRY(base::ReadOwnFile(path, kHistoryFileLimit));
  // The order of the checks decides the error: no bytes is EOF, fewer than the magic is a cut, and
  // only a full-length prefix is compared and, if wrong, shown in hex.
  if (data.empty()) return ErrEOF();
  if (data.size() < kHistoryMagic.size()) return ErrUnexpectedEOF();
  const std::string_view view(data);
  if (view.substr(0, kHistoryMagic.size()) != kHistoryMagic) {
    return Error("invalid history magic: " + base::HexEncode(view.substr(0, kHistoryMagic.size())));
  }
  return DecodeHistory(view.substr(kHistoryMagic.size()));
}

}  // namespace mivra::session
