/*
 * Keeps the preferences record of a home directory in memory and mirrors it to a JSON file. The
 * first Get or Update loads the file under the cache lock; Get then hands out copies, while Update
 * changes the record in place and writes it all back before releasing the lock. Decoding accepts a
 * record whole or not at all, and encoding leaves out empty fields. The free functions at the end
 * go through the store of the current home directory.
 */
#include "tui/meta.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/json_read.h"
#include "base/json_writer.h"
#include "base/paths.h"
#include "base/text.h"

namespace mivra::tui {

namespace {

using base::ReadJsonBool;
using base::ReadJsonInt;
using base::ReadJsonText;
using nlohmann::json;

// A file written by hand may hold the zero time of other tools; it means "never".
constexpr std::string_view kZeroTime = "0001-01-01T00:00:00Z";

void writeText(base::JsonWriter& w, std::string_view key, const std::string& v) {
  if (!v.empty()) w.Key(key).String(v);
}

void writeFlag(base::JsonWriter& w, std::string_view key, bool v) {
  if (v) w.Key(key).Bool(true);
}

// Leaves out unset for a missing key, null or the zero time. The text is read first, so a value of
// another type fails before the key is looked up; a text that is no RFC 3339 time fails the record
// too.
bool readTime(const json& obj, const char* key, std::optional<std::chrono::system_clock::time_point>* out) {
  std::string text;
  if (!ReadJsonText(obj, key, text)) return false;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null() || text == kZeroTime) return true;
  auto t = base::ParseRFC3339(text);
  if (!t.ok()) return false;
  *out = *t;
  return true;
}

bool readCaps(const json& obj, std::map<std::string, modelCaps>* out) {
  auto it = obj.find("model_caps");
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_object()) return false;
  for (const auto& [name, entry] : it->items()) {
    modelCaps caps;
    // A null entry counts as one with default capabilities and still gets its place in the map.
    if (!entry.is_null() && (!entry.is_object() || !ReadJsonBool(entry, "vision", caps.Vision))) return false;
    (*out)[name] = caps;
  }
  return true;
}

// Stops at the first value of the wrong type with m partly filled; DecodeMeta then drops m, so no
// half-read record gets out.
bool readMeta(const json& obj, meta* m) {
  return ReadJsonText(obj, "lang", m->Lang) && readTime(obj, "upgrade_checked_at", &m->UpgradeCheckedAt) &&
         ReadJsonText(obj, "latest_version", m->LatestVersion) && ReadJsonText(obj, "upgrade_url", m->UpgradeURL) &&
         readCaps(obj, &m->ModelCaps) && ReadJsonText(obj, "model_pin", m->ModelPin) &&
         ReadJsonBool(obj, "hide_status", m->HideStatus) && ReadJsonBool(obj, "show_thinking", m->ShowThinking) &&
         ReadJsonBool(obj, "mouse_passthrough", m->MousePassthrough) && ReadJsonText(obj, "sandbox", m->Sandbox) &&
         ReadJsonText(obj, "sandbox_docker_image", m->SandboxDockerImage) &&
         ReadJsonBool(obj, "web_disabled", m->WebDisabled) && ReadJsonText(obj, "web_host", m->WebHost) &&
         ReadJsonInt(obj, "web_port", m->WebPort);
}

}  // namespace

// Keys are written in the field order of meta, which a new field has to follow here as well. A
// default record encodes as an empty object.
std::string EncodeMeta(const meta& m) {
  base::JsonWriter w(base::Indent::TwoSpaces);
  w.BeginObject();
  writeText(w, "lang", m.Lang);
  if (m.UpgradeCheckedAt) {
    w.Key("upgrade_checked_at").String(base::FormatRFC3339Nano(*m.UpgradeCheckedAt, base::TimeZone::Local));
  }
  writeText(w, "latest_version", m.LatestVersion);
  writeText(w, "upgrade_url", m.UpgradeURL);
  if (!m.ModelCaps.empty()) {
    w.Key("model_caps");
    base::WriteSortedObject(w, m.ModelCaps, [](base::JsonWriter& vw, const modelCaps& caps) {
      // false is written too, so a model known to lack vision stays distinct from one without an
      // entry.
      vw.BeginObject().Key("vision").Bool(caps.Vision).EndObject();
    });
  }
  writeText(w, "model_pin", m.ModelPin);
  writeFlag(w, "hide_status", m.HideStatus);
  writeFlag(w, "show_thinking", m.ShowThinking);
  writeFlag(w, "mouse_passthrough", m.MousePassthrough);
  writeText(w, "sandbox", m.Sandbox);
  writeText(w, "sandbox_docker_image", m.SandboxDockerImage);
  writeFlag(w, "web_disabled", m.WebDisabled);
  writeText(w, "web_host", m.WebHost);
  if (m.WebPort != 0) w.Key("web_port").Int(m.WebPort);
  w.EndObject();
  return w.Take();
}

base::Result<meta> DecodeMeta(std::string_view text) {
  // Checks the raw bytes, because the conversion below replaces the invalid ones.
  if (auto st = base::CheckOutsideJson(text); !st.ok()) return base::Wrap("meta.json", st.error());
  // Invalid UTF-8 inside a text reads as U+FFFD rather than failing the file.
  const json doc = json::parse(base::ToValidUTF8(text), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return base::Error("meta.json: invalid JSON");
  meta m;
  if (doc.is_null()) return m;
  if (!doc.is_object() || !readMeta(doc, &m)) return base::Error("meta.json: value of the wrong type");
  return m;
}

std::string MetaStore::Path() const {
  if (home_.empty()) return "";
  return base::paths::Join({home_, ".mivra", "meta.json"});
}

// The text must match exactly once trimmed: "zh\n" gives "zh", "EN" gives "". The old file is left
// in place.
std::string MetaStore::migrateLegacyLang() const {
  if (home_.empty()) return "";
  auto content = base::ReadOwnFile(base::paths::Join({home_, ".mivra", "lang"}), base::kSettingsFileLimit);
  if (!content.ok()) return "";
  const std::string_view lang = base::TrimSpace(*content);
  return lang == "en" || lang == "zh" ? std::string(lang) : "";
}

meta MetaStore::loadMeta() const {
  const std::string path = Path();
  if (path.empty()) return meta{};
  auto bytes = base::ReadOwnFile(path, base::kSettingsFileLimit);
  // A failed read, not just a missing file, falls back to the old language file; the language
  // found there reaches meta.json with the next Update. A file that reads but does not decode
  // gives plain defaults instead.
  if (!bytes.ok()) {
    meta m;
    m.Lang = migrateLegacyLang();
    return m;
  }
  auto decoded = DecodeMeta(*bytes);
  return decoded.ok() ? std::move(decoded).value() : meta{};
}

// Written through a temporary file and a rename: a crash mid-write would
// otherwise leave a corrupt file, which reads as all defaults. The new file
// keeps the mode a user gave the old one (and its owner, when that is us: a
// file of another owner could not be given back to it).
void MetaStore::saveMeta(const meta& m) const {
  const std::string path = Path();
  if (path.empty()) return;
  if (!base::MkdirAll(base::paths::Dir(path), 0755).ok()) return;
  // The rename would replace a symbolic link itself; resolving it first keeps the link and
  // rewrites the file it points to.
  auto target = base::ResolveLinks(path);
  if (!target.ok()) return;
  struct stat old {};
  // With no regular file there yet, no mode has to be carried over and 0644 applies.
  if (::stat(target->c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
    (void)base::ReplaceFile(*target, EncodeMeta(m), 0644);
    return;
  }
  // Our own file passes its whole stat on. For another owner's, just the permission bits are kept:
  // a mode of 0100600 & 0777 gives 0600.
  if (old.st_uid == ::geteuid()) {
    (void)base::ReplaceFile(*target, EncodeMeta(m), 0644, &old);
    return;
  }
  (void)base::ReplaceFile(*target, EncodeMeta(m), old.st_mode & 0777);
}

// The flag is needed because an all-default record is a valid result: a failed load counts as
// loaded and is not retried. Later edits to the file by others go unseen and are overwritten by
// the next Update. The reference may be used only while the caller holds the lock.
meta& MetaStore::loaded(Cache& cache) const {
  if (!cache.loaded) {
    cache.record = loadMeta();
    cache.loaded = true;
  }
  return cache.record;
}

meta MetaStore::Get() {
  auto cache = cache_.Lock();
  return loaded(*cache);
}

void MetaStore::Update(const std::function<void(meta&)>& change) {
  auto cache = cache_.Lock();
  meta& m = loaded(*cache);
  // Runs with the cache locked, so change must not call Get or Update on the same store.
  change(m);
  saveMeta(m);
}

MetaStore& metaStore() {
  // One store per home directory, looked up on every call, so that a change
  // of HOME (a test's own) reaches the file of the new one. Never destroyed:
  // threads may still read preferences while the program exits.
  struct Stores {
    std::mutex mu;
    std::map<std::string, std::unique_ptr<MetaStore>> byHome;  // guarded by mu
  };
  static Stores* stores = new Stores;
  // An unknown home becomes the key "", whose store works from its cache alone.
  const std::string home = base::paths::HomeDir().value_or("");
  // Guards the map alone; file access happens later under the store's own lock. Entries are not
  // erased and sit behind pointers, so the returned reference stays valid.
  std::lock_guard lock(stores->mu);
  auto& slot = stores->byHome[home];
  if (!slot) slot = std::make_unique<MetaStore>(home);
  return *slot;
}

std::string metaPath() { return metaStore().Path(); }
meta metaGet() { return metaStore().Get(); }
void metaUpdate(const std::function<void(meta&)>& change) { metaStore().Update(change); }

std::string webHost(const meta& m) {
  const std::string_view host = base::TrimSpace(m.WebHost);
  return host.empty() ? "127.0.0.1" : std::string(host);
}
std::string webHost() { return webHost(metaGet()); }

// " Pro\n" gives "pro"; an empty or unknown pin gives "auto".
std::string modelPinDefault(const meta& m) {
  const std::string pin = base::ToLower(base::TrimSpace(m.ModelPin));
  return pin == "pro" || pin == "flash" ? pin : "auto";
}
std::string modelPinDefault() { return modelPinDefault(metaGet()); }

}  // namespace mivra::tui
