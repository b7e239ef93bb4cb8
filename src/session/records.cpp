/*
 * Converts the three session records to and from JSON text. Encoding streams the fields through a
 * JsonWriter in a fixed order. Parsing first turns the text into a JSON object, then fills a local
 * record field by field through readers that return false on a bad value; the first false discards
 * the whole record. Nothing here touches files or keeps state, so callers do the reading and
 * writing.
 */
#include "session/records.h"

#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/json_writer.h"

namespace mivra::session {

using nlohmann::json;
using base::Indent;
using base::ReadJsonInt;
using base::ReadJsonText;
using base::JsonWriter;

namespace {

void writeTime(JsonWriter& w, std::string_view key, const Timestamp& t) { w.Key(key).String(FormatTimestamp(t)); }

void writeTextIfSet(JsonWriter& w, std::string_view key, const std::string& v) {
  if (!v.empty()) w.Key(key).String(v);
}

// Sets out only once a time has been parsed. A missing or null key counts as success and leaves
// out unchanged, while text that is present but not a valid timestamp fails.
bool readTime(const json& o, const char* key, Timestamp& out) {
  std::string text;
  if (!ReadJsonText(o, key, text)) return false;
  if (o.find(key) == o.end() || o.at(key).is_null()) return true;
  auto t = ParseTimestamp(text);
  if (!t) return false;
  out = *t;
  return true;
}

// Null is the single sign for "no usable object": text that fails the check, a syntax error (the
// parser returns a discarded value instead of throwing) and a valid non-object such as [1] all end
// up as null. An empty object {} is not null and goes on to the field readers.
json parseObject(std::string_view text) {
  if (!base::CheckOutsideJson(text).ok()) return json();
  json v = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  return v.is_object() ? v : json();
}

}  // namespace

std::string EncodeMeta(const MetaFile& m) {
  JsonWriter w(Indent::TwoSpaces);
  w.BeginObject().Key("workspace").String(m.workspace);
  writeTime(w, "created_at", m.created_at);
  writeTime(w, "last_seen_at", m.last_seen_at);
  writeTextIfSet(w, "web_token", m.web_token);
  w.EndObject();
  return w.Take();
}

std::string EncodeConvMeta(const ConvMeta& c) {
  JsonWriter w(Indent::TwoSpaces);
  w.BeginObject();
  writeTextIfSet(w, "title", c.title);
  writeTime(w, "created_at", c.created_at);
  writeTime(w, "last_seen_at", c.last_seen_at);
  w.EndObject();
  return w.Take();
}

std::string EncodeState(const StateFile& s) {
  JsonWriter w(Indent::TwoSpaces);
  w.BeginObject();
  // Presence is decided by the optional, not by the counters: a snapshot of four zeros is still
  // written in full and reads back as present.
  if (s.last_usage) {
    const UsageSnapshot& u = *s.last_usage;
    w.Key("last_usage").BeginObject();
    w.Key("prompt_tokens").Int(u.prompt_tokens);
    w.Key("completion_tokens").Int(u.completion_tokens);
    w.Key("prompt_cache_hit_tokens").Int(u.prompt_cache_hit_tokens);
    w.Key("prompt_cache_miss_tokens").Int(u.prompt_cache_miss_tokens);
    w.EndObject();
  }
  writeTextIfSet(w, "prefix_sig", s.prefix_sig);
  writeTextIfSet(w, "prefix_model", s.prefix_model);
  writeTextIfSet(w, "working_mode", s.working_mode);
  writeTextIfSet(w, "model_pin", s.model_pin);
  // Tests for nonzero, so a negative value is written too; an omitted 0 comes back through the
  // field's default.
  if (s.shadow_cut != 0) w.Key("shadow_cut").Int(s.shadow_cut);
  writeTextIfSet(w, "summary", s.summary);
  w.EndObject();
  return w.Take();
}

MetaFile ParseMeta(std::string_view text) {
  const json o = parseObject(text);
  MetaFile m;
  if (o.is_null()) return m;
  if (!ReadJsonText(o, "workspace", m.workspace) || !readTime(o, "created_at", m.created_at) ||
      !readTime(o, "last_seen_at", m.last_seen_at) || !ReadJsonText(o, "web_token", m.web_token)) {
    // Earlier fields may already be filled, so a fresh record is returned instead of m. A valid
    // workspace beside an unparsable created_at is therefore lost as well, and Manager::touchMeta
    // then sets both anew.
    return MetaFile{};
  }
  return m;
}

ConvMeta ParseConvMeta(std::string_view text) {
  const json o = parseObject(text);
  ConvMeta c;
  if (o.is_null()) return c;
  // The title is read first, yet a bad time after it still clears it.
  if (!ReadJsonText(o, "title", c.title) || !readTime(o, "created_at", c.created_at) ||
      !readTime(o, "last_seen_at", c.last_seen_at)) {
    return ConvMeta{};
  }
  return c;
}

namespace {

bool readUsage(const json& o, std::optional<UsageSnapshot>& out) {
  auto it = o.find("last_usage");
  if (it == o.end() || it->is_null()) return true;
  if (!it->is_object()) return false;
  // Filled apart from out, so a failure at the third counter does not leave a half-read snapshot
  // behind.
  UsageSnapshot u;
  if (!ReadJsonInt(*it, "prompt_tokens", u.prompt_tokens) ||
      !ReadJsonInt(*it, "completion_tokens", u.completion_tokens) ||
      !ReadJsonInt(*it, "prompt_cache_hit_tokens", u.prompt_cache_hit_tokens) ||
      !ReadJsonInt(*it, "prompt_cache_miss_tokens", u.prompt_cache_miss_tokens)) {
    return false;
  }
  out = u;
  return true;
}

}  // namespace

StateFile ParseState(std::string_view text) {
  const json o = parseObject(text);
  StateFile s;
  if (o.is_null()) return s;
  // The order of the reads does not affect the result, since one failure anywhere resets all
  // fields, including a valid last_usage.
  if (!readUsage(o, s.last_usage) || !ReadJsonText(o, "prefix_sig", s.prefix_sig) ||
      !ReadJsonText(o, "prefix_model", s.prefix_model) || !ReadJsonText(o, "working_mode", s.working_mode) ||
      !ReadJsonText(o, "model_pin", s.model_pin) || !ReadJsonInt(o, "shadow_cut", s.shadow_cut) ||
      !ReadJsonText(o, "summary", s.summary)) {
    return StateFile{};
  }
  return s;
}

}  // namespace mivra::session
