/*
 * Loads, checks, edits and writes the list of MCP servers kept as JSON. Reading goes from the
 * file's text through decodeDoc and decodeServer to ServerConfig values, and one field of the
 * wrong type fails the whole list; writing goes back through writeServer. AddServer and
 * DeleteServer load the list, change it in memory and save it whole, so they rely on running one
 * at a time. Names and headers are checked when a server is added, not when the file is loaded.
 */
#include "mcp/server_config.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "base/files.h"
#include "base/json_read.h"
#include "base/json_writer.h"
#include "base/paths.h"
#include "base/text.h"
#include "mcp/json_text.h"

namespace mivra::mcp {

using base::Error;
using nlohmann::json;

namespace {

// Published names are "mcp__" + server + "__" + tool, at most 64 characters.
constexpr size_t kMaxPublishedName = 64;
// Takes off 5 for "mcp__", 2 for the "__" after the server and 1 for the shortest tool name, which
// leaves 56.
constexpr size_t kMaxServerName = kMaxPublishedName - 5 - 2 - 1;

bool nameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The characters of a header name besides letters and digits.
bool headerNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there and
// count as below 0x20.
bool controlChar(char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f; }

// Go-style decoding: null leaves the field empty, another type is an error.
base::Status readText(const json& obj, const char* key, std::string& out) {
  if (!base::ReadJsonText(obj, key, out)) return Error(std::string("字段 ") + key + " 不是字符串");
  return base::Ok();
}

// A bad element fails after earlier ones were appended to out; decodeServer then returns the error
// and drops the half-filled configuration.
base::Status readTextList(const json& obj, const char* key, std::vector<std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return base::Ok();
  if (!it->is_array()) return Error(std::string("字段 ") + key + " 不是数组");
  for (const json& v : *it) {
    if (!v.is_string()) return Error(std::string("字段 ") + key + " 含非字符串");
    out.push_back(v.get<std::string>());
  }
  return base::Ok();
}

base::Status readTextMap(const json& obj, const char* key, std::map<std::string, std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return base::Ok();
  if (!it->is_object()) return Error(std::string("字段 ") + key + " 不是对象");
  for (const auto& [k, v] : it->items()) {
    if (!v.is_string()) return Error(std::string("字段 ") + key + " 含非字符串");
    out[k] = v.get<std::string>();
  }
  return base::Ok();
}

base::Result<ServerConfig> decodeServer(const json& v) {
  ServerConfig cfg;
  // A null entry becomes a server with every field empty instead of failing the list.
  if (v.is_null()) return cfg;
  if (!v.is_object()) return Error("server 项不是对象");
  // Keys other than the six read here are ignored, and so are gone from the file after the next
  // save.
  MIVRA_TRY(readText(v, "name", cfg.Name));
  MIVRA_TRY(readText(v, "command", cfg.Command));
  MIVRA_TRY(readTextList(v, "args", cfg.Args));
  MIVRA_TRY(readTextMap(v, "env", cfg.Env));
  MIVRA_TRY(readText(v, "url", cfg.URL));
  MIVRA_TRY(readTextMap(v, "headers", cfg.Headers));
  return cfg;
}

base::Result<std::vector<ServerConfig>> decodeDoc(std::string_view text) {
  const json doc = MIVRA_TRY(parseJson(text));
  std::vector<ServerConfig> list;
  if (doc.is_null()) return list;
  if (!doc.is_object()) return Error("顶层不是对象");
  auto it = doc.find("servers");
  if (it == doc.end() || it->is_null()) return list;
  if (!it->is_array()) return Error("servers 不是数组");
  for (const json& v : *it) list.push_back(MIVRA_TRY(decodeServer(v)));
  return list;
}

void writeStringMap(base::JsonWriter& w, const std::map<std::string, std::string>& m) {
  base::WriteSortedObject(w, m, [](base::JsonWriter& jw, const std::string& v) { jw.String(v); });
}

// Leaves out every empty field except the name. decodeServer starts from empty fields, so what is
// omitted here comes back empty.
void writeServer(base::JsonWriter& w, const ServerConfig& cfg) {
  w.BeginObject().Key("name").String(cfg.Name);
  if (!cfg.Command.empty()) w.Key("command").String(cfg.Command);
  if (!cfg.Args.empty()) {
    w.Key("args").BeginArray();
    for (const auto& a : cfg.Args) w.String(a);
    w.EndArray();
  }
  if (!cfg.Env.empty()) writeStringMap(w.Key("env"), cfg.Env);
  if (!cfg.URL.empty()) w.Key("url").String(cfg.URL);
  if (!cfg.Headers.empty()) writeStringMap(w.Key("headers"), cfg.Headers);
  w.EndObject();
}

}  // namespace

base::Status ValidateServerName(std::string_view name) {
  if (name.empty()) return Error("MCP server 名称不能为空");
  // size() counts bytes, which equals characters for any name that passes the next check, as that
  // admits ASCII only.
  if (name.size() > kMaxServerName) {
    return Error("MCP server 名称过长(最多 " + std::to_string(kMaxServerName) + " 个字符)");
  }
  if (!std::all_of(name.begin(), name.end(), nameChar)) {
    return Error("MCP server 名称只能包含字母、数字、_ 和 -");
  }
  return base::Ok();
}

bool IsPublishableName(std::string_view published) {
  // The empty case needs its own test because all_of is true for an empty range.
  return !published.empty() && published.size() <= kMaxPublishedName &&
         std::all_of(published.begin(), published.end(), nameChar);
}

base::Status ValidateHeaders(const std::map<std::string, std::string>& headers) {
  for (const auto& [name, value] : headers) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), headerNameChar)) {
      return Error("MCP header 名称 " + base::Quote(name) + " 无效(只能包含字母、数字和 !#$%&'*+-.^_`|~)");
    }
    if (std::any_of(value.begin(), value.end(), controlChar)) {
      return Error("MCP header " + base::Quote(name) + " 的值含控制字符(如换行),已拒绝");
    }
  }
  return base::Ok();
}

base::Result<std::string> configFile() {
  const std::string home = MIVRA_TRY(base::paths::HomeDir());
  return base::paths::Join({home, ".mivra", "mcp.json"});
}

std::string EncodeConfig(const std::vector<ServerConfig>& list) {
  base::JsonWriter w(base::Indent::TwoSpaces);
  w.BeginObject().Key("servers").BeginArray();
  for (const auto& cfg : list) writeServer(w, cfg);
  w.EndArray().EndObject();
  return w.Take();
}

base::Result<std::vector<ServerConfig>> DecodeConfig(std::string_view text) {
  auto list = decodeDoc(text);
  if (!list.ok()) return base::WrapAs("mcp.json 解析失败: " + list.error().Message(), list.error());
  return list;
}

base::Result<std::vector<ServerConfig>> LoadConfig() {
  const std::string path = MIVRA_TRY(configFile());
  auto text = base::ReadOwnFile(path, base::kSettingsFileLimit);
  if (!text.ok()) {
    // Only a missing file counts as an empty list. Any other read failure is returned, which also
    // stops AddServer and DeleteServer from saving over a list they could not read.
    if (base::IsNotExist(text.error())) return std::vector<ServerConfig>{};
    return text.error();
  }
  return DecodeConfig(*text);
}

base::Status SaveConfig(const std::vector<ServerConfig>& list) {
  const std::string path = MIVRA_TRY(configFile());
  MIVRA_TRY(base::MkdirAll(base::paths::Dir(path), 0755));
  // The temporary file is created 0600 before any byte lands in it, so
  // headers and environment values (often secrets) are never readable by others.
  MIVRA_TRY(base::WriteFileAtomic(path, EncodeConfig(list), 0600));
  return base::Ok();
}

base::Status AddServer(const ServerConfig& cfg) {
  MIVRA_TRY(ValidateServerName(cfg.Name));
  MIVRA_TRY(ValidateHeaders(cfg.Headers));
  std::vector<ServerConfig> list = MIVRA_TRY(LoadConfig());
  // The file may hold a name twice. Only the first entry is replaced and later ones stay, whereas
  // DeleteServer removes them all.
  auto it = std::find_if(list.begin(), list.end(), [&](const ServerConfig& c) { return c.Name == cfg.Name; });
  if (it != list.end()) {
    *it = cfg;
  } else {
    list.push_back(cfg);
  }
  return SaveConfig(list);
}

base::Result<bool> DeleteServer(std::string_view name) {
  std::vector<ServerConfig> list = MIVRA_TRY(LoadConfig());
  const size_t before = list.size();
  std::erase_if(list, [&](const ServerConfig& c) { return c.Name == name; });
  if (list.size() == before) return false;
  // A failed save returns its error, so true means that the shortened list was written.
  MIVRA_TRY(SaveConfig(list));
  return true;
}

}  // namespace mivra::mcp
