/*
 * Supplies endpoint settings from a fixed preset table and fills in limits that a stored slot
 * lacks. The two ways are separate: FromPreset copies a row's values, while ApplyDefaults derives
 * limits from the model name alone and never looks at the table.
 */
#include "config/model_config.h"

#include <algorithm>

namespace mivra::config {
namespace {

// Rows are filled by position in modelT's order, where MaxTokens comes before ContextWindow, the
// reverse of ModelEntry.
struct presetRow {
  std::string_view id;
  modelT preset;
};

// The balance probe recognises DeepSeek and Moonshot by "deepseek" and
// "moonshot" in these host names; keep them there.
constexpr presetRow kPresets[] = {
    {"deepseek", {"https://api.deepseek.com", "deepseek-v4-flash", "deepseek-v4-pro", 393216, 1048576}},
    {"mimo", {"https://api.xiaomimimo.com/v1", "mimo-v2.5", "mimo-v2.5-pro", 131072, 1048576}},
    {"kimi", {"https://api.moonshot.cn/v1", "kimi-k2.5", "kimi-k2.6", 0, 262144}},
    {"qwen",
     {"https://dashscope.aliyuncs.com/compatible-mode/v1", "qwen3.7-plus", "qwen3.7-max", 0, 1048576}},
};

const modelT* findPreset(std::string_view id) {
  for (const auto& row : kPresets) {
    if (row.id == id) return &row.preset;
  }
  return nullptr;
}

// Only the model is folded, and only A to Z, so needle must be given in lower case.
bool containsFolded(std::string_view model, std::string_view needle) {
  std::string lower(model);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); });
  return lower.find(needle) != std::string::npos;
}

// A slot from the kimi preset has limits 0 and 262144: the window stays, and MaxTokens becomes
// 131072 by its model name.
void applySlotDefaults(ModelEntry& e) {
  if (e.ContextWindow <= 0) e.ContextWindow = defaultContextWindow(e.Model);
  if (e.MaxTokens <= 0) e.MaxTokens = defaultMaxTokens(e.Model);
}

}  // namespace

const modelT& DefaultFor(std::string_view id) {
  const modelT* p = findPreset(id);
  // The fallback is the first row by position, so reordering the table changes it.
  return p ? *p : kPresets[0].preset;
}

bool HasPreset(std::string_view id) { return findPreset(id) != nullptr; }

Config FromPreset(std::string_view id, std::string_view apiKey) {
  const modelT& p = DefaultFor(id);
  ModelEntry slot;
  slot.BaseURL = p.URL;
  slot.APIKey = apiKey;
  slot.ContextWindow = p.ContextWindow;
  slot.MaxTokens = p.MaxTokens;
  // Both slots start as copies and then differ only in the model name.
  Config cfg{slot, slot};
  cfg.Flash.Model = p.FlashModel;
  cfg.Pro.Model = p.ProModel;
  return cfg;
}

int64_t defaultContextWindow(std::string_view model) {
  return containsFolded(model, "deepseek") || containsFolded(model, "mimo") ? 1048576 : 65536;
}

int64_t defaultMaxTokens(std::string_view model) {
  return containsFolded(model, "deepseek") ? 393216 : 131072;
}

void ApplyDefaults(Config& cfg) {
  applySlotDefaults(cfg.Flash);
  applySlotDefaults(cfg.Pro);
}

}  // namespace mivra::config
