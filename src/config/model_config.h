#pragma once
// The model configuration as stored in model.yaml and provider.yaml, the
// provider presets, and the defaults filled in when model.yaml is loaded.
// Plain values; no state.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace mivra::config {

// One model endpoint. Vision is never stored: it is filled at run time from
// the cached vision probe. The agent takes these records as they are
// (agent::ModelEntry, agent::ModelConfig).
struct ModelEntry {
  std::string BaseURL{};          // base_url
  std::string Model{};            // model
  std::string APIKey{};           // api_key
  int64_t ContextWindow = 0;    // context_window, tokens
  int64_t MaxTokens = 0;        // max_tokens, 0 = not sent
  std::string ReasoningEffort{};  // reasoning_effort, omitted from the file when empty
  std::string Thinking{};         // thinking, omitted from the file when empty
  bool Vision = false;

  bool operator==(const ModelEntry&) const = default;
};

// The content of model.yaml: the fast "flash" slot and the strong "pro" slot.
struct Config {
  ModelEntry Flash;
  ModelEntry Pro;

  bool operator==(const Config&) const = default;
};

// The content of provider.yaml: one saved configuration per provider name,
// ordered by name bytes.
using Providers = std::map<std::string, Config>;

// One provider preset.
struct modelT {
  std::string_view URL;
  std::string_view FlashModel;
  std::string_view ProModel;
  int64_t MaxTokens = 0;
  int64_t ContextWindow = 0;
};

// Display order of the provider ids; "custom" has no preset.
inline constexpr std::array<std::string_view, 5> ProviderOrder = {"deepseek", "mimo", "kimi", "qwen",
                                                                  "custom"};

// The preset of id, or the "deepseek" preset for an id without one.
const modelT& DefaultFor(std::string_view id);

// True when id names a preset ("custom" does not).
bool HasPreset(std::string_view id);

// The configuration a preset stands for: both slots share the preset's URL,
// limits and the given key; reasoning effort and thinking stay empty.
Config FromPreset(std::string_view id, std::string_view apiKey);

// Defaults for a slot whose stored value is 0 or negative.
int64_t defaultContextWindow(std::string_view model);
int64_t defaultMaxTokens(std::string_view model);

// Fills both defaults into every slot that lacks them (what Load does).
void ApplyDefaults(Config& cfg);

}  // namespace mivra::config
