/*
 * Moves the two settings tables between memory and their files in the product directory. A read
 * goes from path to size-limited text to YAML decoding; a write encodes first and ends in
 * writeSecret, so both files get the same modes. The single-provider functions work on the whole
 * table and load it afresh on each call. SaveProvider is therefore a read, change and rewrite, and
 * two overlapping runs could lose one change.
 */
#include "config/config_files.h"

#include <algorithm>

#include "base/files.h"
#include "base/paths.h"
#include "config/yaml_form.h"

namespace mivra::config {
namespace {

using base::Result;
using base::Status;

constexpr mode_t kDirMode = 0700;
constexpr mode_t kFileMode = 0600;

Result<std::string> productDir() {
  auto home = base::paths::HomeDir();
  if (!home.ok()) return base::Wrap("无法获取用户目录", home.error());
  return base::paths::Join({*home, ".mivra"});
}

Result<std::string> fileIn(std::string_view name) {
  std::string dir = MIVRA_TRY(productDir());
  return base::paths::Join({dir, name});
}

// The directory is made first, since on a first save it may not exist yet.
Status writeSecret(const std::string& path, const std::string& text) {
  MIVRA_TRY(base::MkdirAll(base::paths::Dir(path), kDirMode));
  return base::WriteFileAtomic(path, text, kFileMode);
}

Status saveProviders(const Providers& table) {
  std::string path = MIVRA_TRY(ProviderPath());
  std::string text = MIVRA_TRY(EncodeProviders(table));
  return writeSecret(path, text);
}

}  // namespace

Result<std::string> Path() { return fileIn("model.yaml"); }

bool Exists() {
  auto path = Path();
  return path.ok() && base::Exists(*path);
}

Result<Config> Load() {
  std::string path = MIVRA_TRY(Path());
  std::string text = MIVRA_TRY(base::ReadOwnFile(path, base::kSettingsFileLimit));
  auto cfg = DecodeConfig(text);
  if (!cfg.ok()) return base::Wrap("解析 " + path, cfg.error());
  // Defaults go into the value in memory; the file keeps its zeros until Save writes the filled-in
  // configuration.
  ApplyDefaults(*cfg);
  return cfg;
}

Status Save(const Config& cfg) {
  std::string path = MIVRA_TRY(Path());
  std::string text = MIVRA_TRY(EncodeConfig(cfg));
  return writeSecret(path, text);
}

Result<std::string> ProviderPath() { return fileIn("provider.yaml"); }

Result<Providers> LoadProviders() {
  std::string path = MIVRA_TRY(ProviderPath());
  auto text = base::ReadOwnFile(path, base::kSettingsFileLimit);
  if (!text.ok()) {
    // Only absence becomes an empty table, which lets the first SaveProvider create the file.
    if (base::IsNotExist(text.error())) return Providers{};
    return text.error();
  }
  auto table = DecodeProviders(*text);
  if (!table.ok()) return base::Wrap("解析 " + path, table.error());
  return table;
}

Status SaveProvider(std::string_view name, const Config& cfg) {
  if (name.empty()) return base::Ok();
  Providers table = MIVRA_TRY(LoadProviders());
  table[std::string(name)] = cfg;
  return saveProviders(table);
}

Result<std::optional<Config>> LoadProvider(std::string_view name) {
  Providers table = MIVRA_TRY(LoadProviders());
  auto it = table.find(std::string(name));
  // An unknown name is a success without a value, distinct from a table that failed to load.
  if (it == table.end()) return std::optional<Config>();
  return std::optional<Config>(it->second);
}

Result<std::vector<std::string>> ProviderNames() {
  Providers table = MIVRA_TRY(LoadProviders());
  std::vector<std::string> names;
  // With zeta, kimi and deepseek saved, this pass gives deepseek and kimi; the next one appends
  // zeta.
  for (std::string_view id : ProviderOrder) {
    if (table.contains(std::string(id))) names.emplace_back(id);
  }
  // The table is ordered by name bytes already.
  for (const auto& [name, cfg] : table) {
    if (std::find(ProviderOrder.begin(), ProviderOrder.end(), name) == ProviderOrder.end()) names.push_back(name);
  }
  return names;
}

}  // namespace mivra::config
