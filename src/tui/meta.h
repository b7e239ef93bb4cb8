#pragma once
// The per-user preferences file ~/.mivra/meta.json, shared by all workspaces.
//
// The file is read once per process into a cached record; every change
// rewrites the whole file from that record. Nothing here reports a failure:
// an unreadable or corrupt file reads as defaults, a failed write leaves the
// cached record changed and the file as it was. Safe from any thread: one
// lock guards the cache and is held across the file read and write.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/guarded.h"
#include "base/result.h"

namespace mivra::tui {

// The cached vision capability of one endpoint; key: "<model>@<base URL>".
struct modelCaps {
  bool Vision = false;

  bool operator==(const modelCaps&) const = default;
};

// Field order is the file's key order. Empty values are left out of the file.
struct meta {
  std::string Lang;                                                      // lang
  std::optional<std::chrono::system_clock::time_point> UpgradeCheckedAt;  // upgrade_checked_at
  std::string LatestVersion;                                             // latest_version
  std::string UpgradeURL;                                                // upgrade_url
  std::map<std::string, modelCaps> ModelCaps;                            // model_caps
  std::string ModelPin;                                                  // model_pin
  bool HideStatus = false;                                               // hide_status
  bool ShowThinking = false;                                             // show_thinking
  bool MousePassthrough = false;                                         // mouse_passthrough
  std::string Sandbox;                                                   // sandbox
  std::string SandboxDockerImage;                                        // sandbox_docker_image
  bool WebDisabled = false;                                              // web_disabled
  std::string WebHost;                                                   // web_host
  int64_t WebPort = 0;                                                   // web_port

  bool operator==(const meta&) const = default;
};

// The file's exact bytes: two-space indent, no final newline, model_caps
// keys in byte order, the time in the local zone.
std::string EncodeMeta(const meta& m);

// Strict reading: any value of the wrong type fails the whole record. Keys
// the program does not know are ignored; null reads as the empty value.
base::Result<meta> DecodeMeta(std::string_view json);

// One preferences file with its cache and lock. The program uses the single
// process-wide store behind metaGet/metaUpdate; tests make their own.
class MetaStore {
 public:
  // home: the user's home directory; empty when unknown (then nothing is
  // read or written and updates change only the cache).
  explicit MetaStore(std::string home) : home_(std::move(home)) {}

  meta Get();
  void Update(const std::function<void(meta&)>& change);

  // "<home>/.mivra/meta.json", or "" when the home directory is unknown.
  std::string Path() const;
  // "en" or "zh" from the legacy file ~/.mivra/lang, or "".
  std::string migrateLegacyLang() const;

 private:
  struct Cache {
    bool loaded = false;
    meta record;
  };
  // Called with the cache locked, so no two threads read or write the file at once.
  meta& loaded(Cache& cache) const;
  meta loadMeta() const;
  void saveMeta(const meta& m) const;

  const std::string home_;
  base::Guarded<Cache> cache_;
};

// The process-wide store for the home directory HOME names now.
MetaStore& metaStore();

std::string metaPath();
// A copy of the cached record (loading the file on first use).
meta metaGet();
// Applies change to the cached record and rewrites the file.
void metaUpdate(const std::function<void(meta&)>& change);

// web_host trimmed, or "127.0.0.1" when that is empty.
std::string webHost(const meta& m);
std::string webHost();
// "pro" or "flash" when model_pin, trimmed and lower-cased, is one of them; else "auto".
std::string modelPinDefault(const meta& m);
std::string modelPinDefault();

}  // namespace mivra::tui
