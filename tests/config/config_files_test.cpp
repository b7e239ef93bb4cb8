/*
 * Checks how model settings and named provider entries are stored as two YAML files in .mivra
 * under a temporary home. A saved model configuration is written as given and gets its defaults
 * only on loading, while provider entries come back without defaults. Both files hold API keys, so
 * the tests also check file modes and error texts, and that a file which cannot be parsed is never
 * overwritten.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/files.h"
#include "config/config_files.h"
#include "tests/support/temp_home.h"

namespace mivra::config {
namespace {

class ConfigFiles : public mivra::testing::TempHomeTest {
 protected:
  std::string dir() const { return (home_.Path() / ".mivra").string(); }
  std::string modelFile() const { return dir() + "/model.yaml"; }
  std::string providerFile() const { return dir() + "/provider.yaml"; }
  // Keeps only the permission bits. If stat fails, the test is marked failed and the zeroed struct
  // gives 0.
  static mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  }
};

TEST_F(ConfigFiles, MissingModelFile) {
  EXPECT_FALSE(Exists());
  auto cfg = Load();
  ASSERT_FALSE(cfg.ok());
  EXPECT_TRUE(base::IsNotExist(cfg.error()));
  EXPECT_EQ(*Path(), modelFile());
}

// The file keeps max_tokens at 0 and Load turns it into 131072, so a later change of defaults also
// reaches existing files. An unset reasoning_effort is left out of the file.
TEST_F(ConfigFiles, SaveLoadFillsDefaultsButKeepsTheFile) {
  Config kimi = FromPreset("kimi", "sk-1");
  ASSERT_TRUE(Save(kimi).ok());
  EXPECT_TRUE(Exists());
  EXPECT_EQ(modeOf(dir()), 0700u);
  EXPECT_EQ(modeOf(modelFile()), 0600u);
  auto text = base::ReadFile(modelFile());
  EXPECT_NE(text->find("max_tokens: 0"), std::string::npos);
  EXPECT_EQ(text->find("reasoning_effort"), std::string::npos);

  auto cfg = Load();
  ASSERT_TRUE(cfg.ok()) << cfg.error().Message();
  EXPECT_EQ(cfg->Flash.MaxTokens, 131072);
  EXPECT_EQ(cfg->Flash.ContextWindow, 262144);
  EXPECT_EQ(cfg->Pro.Model, "kimi-k2.6");
}

TEST_F(ConfigFiles, EveryWriteResetsTheModeAndLeavesNoTemporary) {
  ASSERT_TRUE(Save(FromPreset("deepseek", "a")).ok());
  // Loosens the mode first: writing into an existing file would normally keep 0644, so the save
  // has to restore 0600 itself.
  ASSERT_EQ(chmod(modelFile().c_str(), 0644), 0);
  ASSERT_TRUE(Save(FromPreset("deepseek", "b")).ok());
  EXPECT_EQ(modeOf(modelFile()), 0600u);
  EXPECT_FALSE(base::Exists(modelFile() + ".tmp"));
}

// Defaults depend on each slot's model. Flash names one and gets its larger limits; Pro is absent
// from the file and gets the general ones.
TEST_F(ConfigFiles, PartialModelFileGetsDefaultsPerSlot) {
  ASSERT_TRUE(base::MkdirAll(dir(), 0700).ok());
  ASSERT_TRUE(base::WriteFile(modelFile(), "flash:\n    model: deepseek-v4-flash\n", 0600).ok());
  auto cfg = Load();
  ASSERT_TRUE(cfg.ok());
  EXPECT_EQ(cfg->Flash.ContextWindow, 1048576);
  EXPECT_EQ(cfg->Flash.MaxTokens, 393216);
  EXPECT_EQ(cfg->Pro.ContextWindow, 65536);
  EXPECT_EQ(cfg->Pro.MaxTokens, 131072);
}

// The key stands just before the broken line, where a parser message that quotes its input could
// easily include it.
TEST_F(ConfigFiles, MalformedModelFileNamesThePathNotTheKey) {
  ASSERT_TRUE(base::MkdirAll(dir(), 0700).ok());
  ASSERT_TRUE(base::WriteFile(modelFile(), "flash:\n    api_key: sk-leak\n    max_tokens: [\n", 0600).ok());
  auto cfg = Load();
  ASSERT_FALSE(cfg.ok());
  EXPECT_TRUE(cfg.error().Message().starts_with("解析 " + modelFile() + ": ")) << cfg.error().Message();
  EXPECT_EQ(cfg.error().Message().find("sk-leak"), std::string::npos);
}

TEST_F(ConfigFiles, ProvidersSaveLoadAndOrder) {
  auto none = LoadProviders();
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(ProviderNames()->empty());

  for (const char* name : {"zeta", "custom", "alpha", "deepseek"}) {
    ASSERT_TRUE(SaveProvider(name, FromPreset("qwen", std::string("key-") + name)).ok());
  }
  EXPECT_EQ(modeOf(providerFile()), 0600u);
  // Neither saving order nor plain alphabetical order: two names lead, and the remaining alpha and
  // zeta are sorted.
  EXPECT_EQ(*ProviderNames(), (std::vector<std::string>{"deepseek", "custom", "alpha", "zeta"}));

  auto alpha = LoadProvider("alpha");
  ASSERT_TRUE(alpha.ok());
  ASSERT_TRUE(alpha->has_value());
  EXPECT_EQ((*alpha)->Flash.APIKey, "key-alpha");
  EXPECT_EQ((*alpha)->Flash.MaxTokens, 0);  // stored as saved, no defaults
  // Names are case-sensitive, and an unknown one is an empty value, not an error.
  EXPECT_FALSE(LoadProvider("Alpha")->has_value());

  ASSERT_TRUE(SaveProvider("alpha", FromPreset("mimo", "new")).ok());
  EXPECT_EQ((*LoadProvider("alpha"))->Flash.APIKey, "new");
  EXPECT_EQ(LoadProviders()->size(), 4u);
}

// An empty name counts as success, and not even an empty file is created.
TEST_F(ConfigFiles, EmptyProviderNameChangesNothing) {
  ASSERT_TRUE(SaveProvider("", FromPreset("qwen", "k")).ok());
  EXPECT_FALSE(base::Exists(providerFile()));
}

// Saving one entry rewrites the whole file, so it must fail when the old content cannot be read,
// or the other keys would be lost. The file has to stay identical byte for byte.
TEST_F(ConfigFiles, DamagedProviderFileIsKept) {
  const std::string damaged = "deepseek:\n    api_key: sk-keep\n  bad: [\n";
  ASSERT_TRUE(base::MkdirAll(dir(), 0700).ok());
  ASSERT_TRUE(base::WriteFile(providerFile(), damaged, 0600).ok());

  auto saved = SaveProvider("kimi", FromPreset("kimi", "k"));
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().Message().starts_with("解析 " + providerFile()));
  EXPECT_EQ(saved.error().Message().find("sk-keep"), std::string::npos);
  EXPECT_EQ(*base::ReadFile(providerFile()), damaged);
  EXPECT_FALSE(ProviderNames().ok());
  EXPECT_FALSE(LoadProvider("deepseek").ok());
}

}  // namespace
}  // namespace mivra::config
