#include "session/history.h"

#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "base/files.h"

namespace mivra::session {

using base::Error;
using base::Result;
using base::Status;
using nlohmann::json;

const Error& ErrEOF() {
  static const Error e = Error::Sentinel("EOF");
  return e;
}

const Error& ErrUnexpectedEOF() {
  static const Error e = Error::Sentinel("unexpected EOF");
  return e;
}

namespace {

// ---- encoding ----

void putText(json& obj, const char* key, const std::string& v) {
  if (!v.empty()) obj[key] = v;
}

json encodePart(const StoredContentPart& p) {
  json o = json::object();
  putText(o, "Type", p.Type);
  putText(o, "Text", p.Text);
  if (p.ImageURL) {
    json u = json::object();
    putText(u, "URL", p.ImageURL->URL);
    o["ImageURL"] = std::move(u);
  }
  return o;
}

json encodeCall(const StoredToolCall& c) {
  json o = json::object();
  putText(o, "ID", c.ID);
  putText(o, "Type", c.Type);
  if (c.Index != 0) o["Index"] = c.Index;
  json f = json::object();
  putText(f, "Name", c.Function.Name);
  putText(f, "Arguments", c.Function.Arguments);
  if (!f.empty()) o["Function"] = std::move(f);
  return o;
}

json encodeMessage(const StoredMessage& m) {
  json o = json::object();
  putText(o, "Role", m.Role);
  putText(o, "Content", m.Content);
  if (!m.ContentParts.empty()) {
    json parts = json::array();
    for (const auto& p : m.ContentParts) parts.push_back(encodePart(p));
    o["ContentParts"] = std::move(parts);
  }
  putText(o, "ReasoningContent", m.ReasoningContent);
  if (!m.ToolCalls.empty()) {
    json calls = json::array();
    for (const auto& c : m.ToolCalls) calls.push_back(encodeCall(c));
    o["ToolCalls"] = std::move(calls);
  }
  putText(o, "ToolCallID", m.ToolCallID);
  putText(o, "Name", m.Name);
  if (!m.ImagePaths.empty()) o["ImagePaths"] = m.ImagePaths;
  putText(o, "WorkingMode", m.WorkingMode);
  return o;
}

// ---- decoding ----
// Each reader looks only at the keys it knows; everything else in a map is
// ignored, which is what lets older readers open newer files.

Error typeError(std::string_view field, std::string_view want) {
  return Error("decode history: field " + std::string(field) + ": want " + std::string(want));
}

Status getText(const json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return base::Ok();
  if (!it->is_string()) return typeError(key, "text");
  out = it->get_ref<const std::string&>();
  return base::Ok();
}

Status getMap(const json& v, std::string_view field) {
  if (!v.is_object()) return typeError(field, "map");
  return base::Ok();
}

Result<StoredContentPart> decodePart(const json& v) {
  MIVRA_TRY(getMap(v, "ContentParts"));
  StoredContentPart p;
  MIVRA_TRY(getText(v, "Type", p.Type));
  MIVRA_TRY(getText(v, "Text", p.Text));
  if (auto it = v.find("ImageURL"); it != v.end() && !it->is_null()) {
    MIVRA_TRY(getMap(*it, "ImageURL"));
    StoredImageURL u;
    MIVRA_TRY(getText(*it, "URL", u.URL));
    p.ImageURL = std::move(u);
  }
  return p;
}

Result<StoredToolCall> decodeCall(const json& v) {
  MIVRA_TRY(getMap(v, "ToolCalls"));
  StoredToolCall c;
  MIVRA_TRY(getText(v, "ID", c.ID));
  MIVRA_TRY(getText(v, "Type", c.Type));
  if (auto it = v.find("Index"); it != v.end()) {
    if (!it->is_number_integer()) return typeError("Index", "integer");
    c.Index = it->get<int64_t>();
  }
  if (auto it = v.find("Function"); it != v.end()) {
    MIVRA_TRY(getMap(*it, "Function"));
    MIVRA_TRY(getText(*it, "Name", c.Function.Name));
    MIVRA_TRY(getText(*it, "Arguments", c.Function.Arguments));
  }
  return c;
}

const json* findArray(const json& obj, const char* key, Status& st) {
  auto it = obj.find(key);
  if (it == obj.end()) return nullptr;
  if (!it->is_array()) {
    st = typeError(key, "list");
    return nullptr;
  }
  return &*it;
}

Status decodeLists(const json& v, StoredMessage& m) {
  Status st;
  if (const json* parts = findArray(v, "ContentParts", st)) {
    for (const auto& p : *parts) m.ContentParts.push_back(MIVRA_TRY(decodePart(p)));
  }
  if (const json* calls = findArray(v, "ToolCalls", st)) {
    for (const auto& c : *calls) m.ToolCalls.push_back(MIVRA_TRY(decodeCall(c)));
  }
  if (const json* paths = findArray(v, "ImagePaths", st)) {
    for (const auto& p : *paths) {
      if (!p.is_string()) return typeError("ImagePaths", "text");
      m.ImagePaths.push_back(p.get<std::string>());
    }
  }
  return st;
}

Result<StoredMessage> decodeMessage(const json& v) {
  MIVRA_TRY(getMap(v, "message"));
  StoredMessage m;
  MIVRA_TRY(getText(v, "Role", m.Role));
  MIVRA_TRY(getText(v, "Content", m.Content));
  MIVRA_TRY(getText(v, "ReasoningContent", m.ReasoningContent));
  MIVRA_TRY(getText(v, "ToolCallID", m.ToolCallID));
  MIVRA_TRY(getText(v, "Name", m.Name));
  MIVRA_TRY(getText(v, "WorkingMode", m.WorkingMode));
  MIVRA_TRY(decodeLists(v, m));
  return m;
}

}  // namespace

namespace {

// Appends the CBOR body to out.
void encodeInto(const std::vector<StoredMessage>& messages, std::string& out) {
  json list = json::array();
  for (const auto& m : messages) list.push_back(encodeMessage(m));
  json::to_cbor(list, out);
}

}  // namespace

std::string EncodeHistory(const std::vector<StoredMessage>& messages) {
  std::string out;
  encodeInto(messages, out);
  return out;
}

Result<std::vector<StoredMessage>> DecodeHistory(std::string_view body) {
  json list;
  try {
    list = json::from_cbor(body.begin(), body.end(), /*strict=*/true, /*allow_exceptions=*/true,
                           json::cbor_tag_handler_t::ignore);
  } catch (const json::parse_error& e) {
    // 110: the input ended inside a value.
    if (e.id == 110) return Wrap("decode history", ErrUnexpectedEOF());
    return Error(std::string("decode history: ") + e.what());
  } catch (const json::exception& e) {
    return Error(std::string("decode history: ") + e.what());
  }
  if (!list.is_array()) return Error("decode history: want a list of messages");
  std::vector<StoredMessage> out;
  out.reserve(list.size());
  for (const auto& v : list) out.push_back(MIVRA_TRY(decodeMessage(v)));
  return out;
}

Status WriteHistoryFile(const std::string& path, const std::vector<StoredMessage>& messages) {
  std::string data(kHistoryMagic);
  encodeInto(messages, data);
  // Owner-only: the history holds everything said in the conversation. The
  // write is flushed to disk before the rename.
  return base::WriteFileAtomic(path, data, 0600);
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
