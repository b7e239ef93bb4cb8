/*
 * Checks the text form of the two-slot model configuration and of the named table of
 * configurations, and the preset values both build on. Most cases start from a preset, encode it,
 * decode the text and compare the whole object, so a stored field lost on either side shows up.
 * Hand-written texts then cover what the encoder does not produce: nulls, unknown keys, wrong
 * shapes and raw bytes. The preset cases fix which defaults come from the provider name and which
 * from the model name.
 */
#include <gtest/gtest.h>

#include "config/model_config.h"
#include "config/yaml_form.h"

namespace mivra::config {
namespace {

Config sample() {
  Config cfg = FromPreset("kimi", "sk-secret");
  cfg.Pro.ReasoningEffort = "high";
  cfg.Pro.Thinking = "enabled";
  cfg.Flash.Vision = true;
  return cfg;
}

TEST(ConfigYaml, WritesSlotsWithFixedKeysAndOmissions) {
  auto text = EncodeConfig(sample());
  ASSERT_TRUE(text.ok());
  // The preset leaves the token limit at 0 and it is still written, while empty reasoning_effort
  // and thinking vanish from the flash slot. Vision is set in the sample yet has no line here.
  EXPECT_EQ(*text,
            "flash:\n"
            "    base_url: https://api.moonshot.cn/v1\n"
            "    model: kimi-k2.5\n"
            "    api_key: sk-secret\n"
            "    context_window: 262144\n"
            "    max_tokens: 0\n"
            "pro:\n"
            "    base_url: https://api.moonshot.cn/v1\n"
            "    model: kimi-k2.6\n"
            "    api_key: sk-secret\n"
            "    context_window: 262144\n"
            "    max_tokens: 0\n"
            "    reasoning_effort: high\n"
            "    thinking: enabled\n");
}

TEST(ConfigYaml, RoundTripKeepsEveryStoredField) {
  Config cfg = sample();
  cfg.Flash.APIKey = "12345";  // would read back as a number unless quoted
  cfg.Pro.Model = "true";
  cfg.Pro.BaseURL = "";
  // Unquoted, the colon with a space would open a nested mapping and the hash after a space would
  // start a comment.
  cfg.Flash.Model = "model: with # odd \"chars\" 中文";
  cfg.Pro.APIKey = "sk-a\r\r-\rb.\r";  // a plain text would not read back its last carriage return
  auto text = EncodeConfig(cfg);
  ASSERT_TRUE(text.ok());
  auto back = DecodeConfig(*text);
  ASSERT_TRUE(back.ok()) << back.error().Message();
  cfg.Flash.Vision = false;  // never stored
  EXPECT_EQ(*back, cfg);
  EXPECT_NE(text->find("\"12345\""), std::string::npos);
}

TEST(ConfigYaml, EmptyValuesMissingAndUnknownKeys) {
  // An empty value and a tilde are both YAML nulls and decode to empty strings. Unknown keys are
  // skipped at both levels, and an absent slot equals a default entry.
  auto cfg = DecodeConfig(
      "flash:\n"
      "  model: deepseek-v4-flash\n"
      "  api_key:\n"
      "  base_url: ~\n"
      "  extra: [1, 2]\n"
      "other: 5\n");
  ASSERT_TRUE(cfg.ok()) << cfg.error().Message();
  EXPECT_EQ(cfg->Flash.Model, "deepseek-v4-flash");
  EXPECT_EQ(cfg->Flash.APIKey, "");
  EXPECT_EQ(cfg->Flash.BaseURL, "");
  EXPECT_EQ(cfg->Flash.ContextWindow, 0);  // defaults belong to Load, not decoding
  EXPECT_EQ(cfg->Pro, ModelEntry{});

  auto empty = DecodeConfig("");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, Config{});
}

TEST(ConfigYaml, MalformedDocumentsFailWithoutQuotingValues) {
  // In order: a list for a slot, a list at the root, text in a number field, a mapping for a
  // string and an unclosed brace. Only the third holds a key-like value, which the error must not
  // repeat.
  for (const char* text : {"flash: [1, 2]\n", "- a\n- b\n", "flash:\n  context_window: sk-abc\n",
                           "flash:\n  model: {a: 1}\n", "flash: {\n"}) {
    auto cfg = DecodeConfig(text);
    ASSERT_FALSE(cfg.ok()) << text;
    EXPECT_EQ(cfg.error().Message().find("sk-abc"), std::string::npos);
  }
}

// The writer turns a byte that is not UTF-8 into U+FFFD and escapes control
// characters, so a file holding either raw would be saved back with a
// different key or provider name. Such a file is refused, without quoting
// the value; escapes in quoted texts stay fine.
TEST(ConfigYaml, RawBytesThatAreNotYamlTextAreRefused) {
  struct Case {
    const char* name;
    std::string text;
    const char* cause;
  };
  // The explicit length keeps the bytes after the NUL: 7 for the first line and 18 for the second.
  // The split literal stops the hex escape from taking the following b as a digit.
  const Case refused[] = {
      {"latin-1 key", "flash:\n  api_key: sk-\xe9t\xe9\n", "UTF-8"},
      {"latin-1 provider name", "caf\xe9:\n  flash: {model: m}\n", "UTF-8"},
      {"NUL in a key", std::string("flash:\n  api_key: sk-a\0b\n", 25), "control"},
      {"control in a name", "a\x10" "b:\n  flash: {model: m}\n", "control"},
  };
  for (const Case& c : refused) {
    auto cfg = DecodeConfig(c.text);
    auto table = DecodeProviders(c.text);
    ASSERT_FALSE(cfg.ok()) << c.name;
    ASSERT_FALSE(table.ok()) << c.name;
    EXPECT_NE(table.error().Message().find(c.cause), std::string::npos) << c.name << ": " << table.error().Message();
    EXPECT_EQ(cfg.error().Message().find("sk-"), std::string::npos) << c.name;
  }

  // The doubled backslashes leave the escapes to the YAML parser, which yields four bytes: a,
  // 0x10, NUL, b. Valid UTF-8 and a CRLF line end pass as well.
  auto escaped = DecodeConfig("flash:\n  api_key: \"a\\x10\\0b\"\n  model: caf\xc3\xa9\r\n");
  ASSERT_TRUE(escaped.ok()) << escaped.error().Message();
  EXPECT_EQ(escaped->Flash.APIKey, std::string("a\x10\0b", 4));
  auto back = DecodeConfig(*EncodeConfig(*escaped));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, *escaped);

  // UTF-16 with its byte order mark is text too, NUL bytes and all.
  std::string utf16 = "\xff\xfe";
  // Each ASCII character becomes itself plus a zero byte, the little-endian order that the mark
  // announces.
  for (char c : std::string_view("flash: {model: m}\n")) utf16 += {c, '\0'};
  auto wide = DecodeConfig(utf16);
  ASSERT_TRUE(wide.ok()) << wide.error().Message();
  EXPECT_EQ(wide->Flash.Model, "m");
}

TEST(ProvidersYaml, RoundTripSortedByName) {
  Providers table;
  table["zeta"] = FromPreset("qwen", "k1");
  table["deepseek"] = FromPreset("deepseek", "k2");
  // Added last but written first, and quoted so that it reads back as a name and not a number.
  table["123"] = Config{};
  auto text = EncodeProviders(table);
  ASSERT_TRUE(text.ok());
  EXPECT_LT(text->find("\"123\":"), text->find("deepseek:"));
  EXPECT_LT(text->find("deepseek:"), text->find("zeta:"));
  auto back = DecodeProviders(*text);
  ASSERT_TRUE(back.ok()) << back.error().Message();
  EXPECT_EQ(*back, table);

  auto none = DecodeProviders("\n");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(*EncodeProviders({}), "{}\n");
  EXPECT_FALSE(DecodeProviders("deepseek: 5\n").ok());
}

TEST(Presets, DefaultForFallsBackToDeepSeek) {
  EXPECT_EQ(DefaultFor("custom").FlashModel, "deepseek-v4-flash");
  EXPECT_EQ(DefaultFor("unknown").URL, DefaultFor("deepseek").URL);
  EXPECT_NE(DefaultFor("deepseek").URL.find("deepseek"), std::string_view::npos);
  EXPECT_NE(DefaultFor("kimi").URL.find("moonshot"), std::string_view::npos);
  EXPECT_EQ(DefaultFor("mimo").ProModel, "mimo-v2.5-pro");
  EXPECT_FALSE(HasPreset("custom"));
}

TEST(Presets, DefaultsByModelName) {
  struct Case {
    const char* model;
    int64_t window, maxTokens;
  } cases[] = {
      {"deepseek-v4-flash", 1048576, 393216}, {"MiMo-V2.5", 1048576, 131072},
      {"kimi-k2.5", 65536, 131072},           {"", 65536, 131072},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(defaultContextWindow(c.model), c.window) << c.model;
    EXPECT_EQ(defaultMaxTokens(c.model), c.maxTokens) << c.model;
  }
  // The preset's own window of 262144 survives, although the model name alone would give 65536.
  // Only the token limit, still 0, is filled in from the name.
  Config kimi = FromPreset("kimi", "k");
  ApplyDefaults(kimi);
  EXPECT_EQ(kimi.Flash.MaxTokens, 131072);
  EXPECT_EQ(kimi.Flash.ContextWindow, 262144);
}

}  // namespace
}  // namespace mivra::config
