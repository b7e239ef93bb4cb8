#include "config/yaml_form.h"

#include <yaml-cpp/yaml.h>

#include <array>
#include <string>

#include "base/text.h"

namespace mivra::config {
namespace {

using base::Error;
using base::Result;

// Texts that a YAML reader would take for a number, a boolean or null are
// quoted so that the file reads back as the same text in any reader.
bool looksLikeNonText(const std::string& s) {
  static const std::array<std::string_view, 22> words = {
      "~",    "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE", "yes",
      "Yes",  "YES",  "no",   "No",   "NO",   "on",   "On",   "ON",    "off",   "Off",   "OFF"};
  for (std::string_view w : words) {
    if (s == w) return true;
  }
  // Over-quoting is harmless, so anything that starts like a number and uses
  // only number characters is quoted.
  std::string_view rest = s;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) rest.remove_prefix(1);
  if (rest == ".inf" || rest == ".Inf" || rest == ".INF" || rest == ".nan" || rest == ".NaN") return true;
  if (rest.empty() || !((rest[0] >= '0' && rest[0] <= '9') || rest[0] == '.')) return false;
  return rest.find_first_not_of("0123456789abcdefABCDEFxXoO_.+-") == std::string_view::npos;
}

// A control character (a lone carriage return, say) is kept by the reader
// inside a plain text but not read back the same from one: such texts are
// written with escapes.
bool hasControl(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

void emitText(YAML::Emitter& out, const std::string& s) {
  if (!s.empty() && (looksLikeNonText(s) || hasControl(s))) out << YAML::DoubleQuoted;
  out << s;
}

void emitSlot(YAML::Emitter& out, const ModelEntry& e) {
  out << YAML::BeginMap;
  out << YAML::Key << "base_url" << YAML::Value;
  emitText(out, e.BaseURL);
  out << YAML::Key << "model" << YAML::Value;
  emitText(out, e.Model);
  out << YAML::Key << "api_key" << YAML::Value;
  emitText(out, e.APIKey);
  out << YAML::Key << "context_window" << YAML::Value << static_cast<long long>(e.ContextWindow);
  out << YAML::Key << "max_tokens" << YAML::Value << static_cast<long long>(e.MaxTokens);
  if (!e.ReasoningEffort.empty()) {
    out << YAML::Key << "reasoning_effort" << YAML::Value;
    emitText(out, e.ReasoningEffort);
  }
  if (!e.Thinking.empty()) {
    out << YAML::Key << "thinking" << YAML::Value;
    emitText(out, e.Thinking);
  }
  out << YAML::EndMap;
}

void emitConfig(YAML::Emitter& out, const Config& cfg) {
  out << YAML::BeginMap;
  out << YAML::Key << "flash" << YAML::Value;
  emitSlot(out, cfg.Flash);
  out << YAML::Key << "pro" << YAML::Value;
  emitSlot(out, cfg.Pro);
  out << YAML::EndMap;
}

Result<std::string> finish(const YAML::Emitter& out) {
  if (!out.good()) return Error("encode yaml: " + out.GetLastError());
  std::string text = out.c_str();
  text += '\n';
  return text;
}

// Decoding throws YAML::Exception (with the position) on any mismatch; the
// public functions turn it into an Error. Messages never quote values, so a
// key cannot leak into an error text.
std::string readText(const YAML::Node& n) {
  if (n.IsNull()) return "";
  if (!n.IsScalar()) throw YAML::Exception(n.Mark(), "expected a text value");
  return n.Scalar();
}

int64_t readInt(const YAML::Node& n) {
  if (n.IsNull()) return 0;
  if (!n.IsScalar()) throw YAML::Exception(n.Mark(), "expected an integer value");
  return n.as<int64_t>();
}

void requireMap(const YAML::Node& n) {
  if (!n.IsMap()) throw YAML::Exception(n.Mark(), "expected a mapping");
}

ModelEntry readSlot(const YAML::Node& n) {
  ModelEntry e;
  if (n.IsNull()) return e;
  requireMap(n);
  for (const auto& kv : n) {
    const std::string key = kv.first.IsScalar() ? kv.first.Scalar() : "";
    const YAML::Node& v = kv.second;
    if (key == "base_url") e.BaseURL = readText(v);
    else if (key == "model") e.Model = readText(v);
    else if (key == "api_key") e.APIKey = readText(v);
    else if (key == "context_window") e.ContextWindow = readInt(v);
    else if (key == "max_tokens") e.MaxTokens = readInt(v);
    else if (key == "reasoning_effort") e.ReasoningEffort = readText(v);
    else if (key == "thinking") e.Thinking = readText(v);
  }
  return e;
}

Config readConfig(const YAML::Node& n) {
  Config cfg;
  if (n.IsNull()) return cfg;
  requireMap(n);
  for (const auto& kv : n) {
    const std::string key = kv.first.IsScalar() ? kv.first.Scalar() : "";
    if (key == "flash") cfg.Flash = readSlot(kv.second);
    else if (key == "pro") cfg.Pro = readSlot(kv.second);
  }
  return cfg;
}

// YAML text is Unicode without control characters other than tab and line
// ends. The writer turns a stray byte into U+FFFD and escapes a control
// character, so a file holding either raw would be saved back with a
// different key or name (or not read back at all): it is refused as it is
// read. The offset, not the text, keeps keys out of the message. Text in
// UTF-16 or UTF-32 (an editor's "Unicode") starts with its byte order mark;
// the reader decodes it, so it is left to the reader.
base::Status requireYAMLText(std::string_view text) {
  if (text.starts_with("\xff\xfe") || text.starts_with("\xfe\xff") ||
      text.starts_with(std::string_view("\0\0\xfe\xff", 4))) {
    return base::Ok();
  }
  const size_t valid = base::ValidPrefix(text, text.size()).size();
  if (valid != text.size()) return Error("invalid UTF-8 at byte " + std::to_string(valid));
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      return Error("control character at byte " + std::to_string(i));
    }
  }
  return base::Ok();
}

template <typename T, typename Read>
Result<T> decode(std::string_view text, Read read) {
  MIVRA_TRY(requireYAMLText(text));
  try {
    YAML::Node root = YAML::Load(std::string(text));
    return read(root);
  } catch (const YAML::Exception& e) {
    return Error(e.what());
  }
}

}  // namespace

Result<std::string> EncodeConfig(const Config& cfg) {
  YAML::Emitter out;
  out.SetIndent(4);
  emitConfig(out, cfg);
  return finish(out);
}

Result<Config> DecodeConfig(std::string_view text) {
  return decode<Config>(text, [](const YAML::Node& n) { return readConfig(n); });
}

Result<std::string> EncodeProviders(const Providers& table) {
  YAML::Emitter out;
  out.SetIndent(4);
  out << YAML::BeginMap;
  for (const auto& [name, cfg] : table) {
    out << YAML::Key;
    emitText(out, name);
    out << YAML::Value;
    emitConfig(out, cfg);
  }
  out << YAML::EndMap;
  return finish(out);
}

Result<Providers> DecodeProviders(std::string_view text) {
  return decode<Providers>(text, [](const YAML::Node& n) {
    Providers table;
    if (n.IsNull()) return table;
    requireMap(n);
    for (const auto& kv : n) {
      table[readText(kv.first)] = readConfig(kv.second);
    }
    return table;
  });
}

}  // namespace mivra::config
