#include "session/history.h"

#include <algorithm>

#include "base/crypto.h"
#include "base/files.h"
#include "session/cbor.h"
#include "session/store_files.h"

namespace mivra::session {

using base::Error;
using base::Result;
using base::Status;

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
  w.Head(cbor::kMap, countNonEmpty({!p.Type.empty(), !p.Text.empty(), p.ImageURL.has_value()}));
  MapWriter m{w};
  m.text("Type", p.Type);
  m.text("Text", p.Text);
  if (p.ImageURL) {
    w.Text("ImageURL");
    w.Head(cbor::kMap, p.ImageURL->URL.empty() ? 0 : 1);
    m.text("URL", p.ImageURL->URL);
  }
}

void encodeCall(cbor::Writer& w, const StoredToolCall& c) {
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

Error fieldError(std::string_view field, const Error& err) {
  if (err.Is(ErrUnexpectedEOF())) return err;
  return Wrap("field " + std::string(field), err);
}

// Calls on_field(key) for each key of a map; on_field reads the value or
// returns false to have it skipped.
template <typename OnField>
Status forEachField(cbor::Reader& r, std::string_view what, OnField&& on_field) {
  auto n = r.ReadCount(cbor::kMap);
  if (!n.ok()) return fieldError(what, n.error());
  for (uint64_t i = 0; i < *n; ++i) {
    auto key = r.ReadText();
    if (!key.ok()) return fieldError(what, key.error());
    Result<bool> handled = on_field(*key);
    if (!handled.ok()) return std::move(handled).error();
    if (*handled) continue;
    if (auto st = r.Skip(); !st.ok()) return fieldError(*key, st.error());
  }
  return base::Ok();
}

Result<bool> readText(cbor::Reader& r, std::string_view key, std::string& out) {
  auto t = r.ReadText();
  if (!t.ok()) return fieldError(key, t.error());
  out.assign(*t);
  return true;
}

template <typename ReadOne>
Result<bool> readList(cbor::Reader& r, std::string_view key, ReadOne&& read_one) {
  auto n = r.ReadCount(cbor::kArray);
  if (!n.ok()) return fieldError(key, n.error());
  for (uint64_t i = 0; i < *n; ++i) MIVRA_TRY(read_one());
  return true;
}

Status decodePart(cbor::Reader& r, StoredContentPart& p) {
  return forEachField(r, "ContentParts", [&](std::string_view key) -> Result<bool> {
    if (key == "Type") return readText(r, key, p.Type);
    if (key == "Text") return readText(r, key, p.Text);
    if (key != "ImageURL") return false;
    p.ImageURL.emplace();
    MIVRA_TRY(forEachField(r, key, [&](std::string_view k) -> Result<bool> {
      if (k == "URL") return readText(r, k, p.ImageURL->URL);
      return false;
    }));
    return true;
  });
}

Status decodeCall(cbor::Reader& r, StoredToolCall& c) {
  return forEachField(r, "ToolCalls", [&](std::string_view key) -> Result<bool> {
    if (key == "ID") return readText(r, key, c.ID);
    if (key == "Type") return readText(r, key, c.Type);
    if (key == "Index") {
      auto v = r.ReadInt();
      if (!v.ok()) return fieldError(key, v.error());
      c.Index = *v;
      return true;
    }
    if (key != "Function") return false;
    MIVRA_TRY(forEachField(r, key, [&](std::string_view k) -> Result<bool> {
      if (k == "Name") return readText(r, k, c.Function.Name);
      if (k == "Arguments") return readText(r, k, c.Function.Arguments);
      return false;
    }));
    return true;
  });
}

Result<bool> decodeMessageField(cbor::Reader& r, std::string_view key, StoredMessage& m) {
  if (key == "Role") return readText(r, key, m.Role);
  if (key == "Content") return readText(r, key, m.Content);
  if (key == "ReasoningContent") return readText(r, key, m.ReasoningContent);
  if (key == "ToolCallID") return readText(r, key, m.ToolCallID);
  if (key == "Name") return readText(r, key, m.Name);
  if (key == "WorkingMode") return readText(r, key, m.WorkingMode);
  if (key == "ContentParts") {
    return readList(r, key, [&]() -> Status { return decodePart(r, m.ContentParts.emplace_back()); });
  }
  if (key == "ToolCalls") {
    return readList(r, key, [&]() -> Status { return decodeCall(r, m.ToolCalls.emplace_back()); });
  }
  if (key == "ImagePaths") {
    return readList(r, key, [&]() -> Status {
      MIVRA_TRY(readText(r, key, m.ImagePaths.emplace_back()));
      return base::Ok();
    });
  }
  return false;
}

Result<std::vector<StoredMessage>> decodeBody(std::string_view body) {
  cbor::Reader r(body);
  auto n = r.ReadCount(cbor::kArray);
  if (!n.ok()) {
    if (n.error().Is(ErrUnexpectedEOF())) return n.error();
    return Error("want a list of messages");
  }
  std::vector<StoredMessage> out;
  // The count comes from the file: a damaged one must not make us ask for
  // gigabytes up front. Growth past this is amortised anyway.
  out.reserve(std::min<uint64_t>(*n, 4096));
  for (uint64_t i = 0; i < *n; ++i) {
    StoredMessage& m = out.emplace_back();
    MIVRA_TRY(forEachField(r, "message", [&](std::string_view key) { return decodeMessageField(r, key, m); }));
  }
  if (!r.AtEnd()) return Error("data after the message list");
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
  std::string data(kHistoryMagic);
  encodeInto(messages, data);
  // Owner-only and replaced whole, like every file of the store.
  return WritePrivateFile(path, data);
}

Result<std::vector<StoredMessage>> ReadHistoryFile(const std::string& path) {
  const std::string data = MIVRA_TRY(base::ReadFile(path));
  if (data.empty()) return ErrEOF();
  if (data.size() < kHistoryMagic.size()) return ErrUnexpectedEOF();
  const std::string_view view(data);
  if (view.substr(0, kHistoryMagic.size()) != kHistoryMagic) {
    return Error("invalid history magic: " + base::HexEncode(view.substr(0, kHistoryMagic.size())));
  }
  return DecodeHistory(view.substr(kHistoryMagic.size()));
}

}  // namespace mivra::session
