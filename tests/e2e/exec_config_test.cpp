// Exec mode up to the turn: the task, the usage line and the configuration checks.

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/paths.h"
#include "tests/support/run_mivra.h"
#include "tests/support/temp_home.h"

namespace mivra::testing {
namespace {

// Compared in full, so the message has to be the only thing on the error stream.
constexpr const char* kNotConfigured =
    "错误: 尚未配置模型 / API key。先运行 `mivra`(交互式)完成配置,再用 exec。\n";

class ExecConfigTest : public TempHomeTest {
 protected:
  // Replaces the whole file. A test that never calls this runs with no model file at all.
  void writeModelYaml(const std::string& text) {
    const std::string dir = base::paths::Join({home_.Path().string(), ".mivra"});
    ASSERT_TRUE(base::MkdirAll(dir, 0700).ok());
    ASSERT_TRUE(base::WriteFile(dir + "/model.yaml", text, 0600).ok());
  }
};

TEST_F(ExecConfigTest, MissingModelFileExitsOneWithTheNotConfiguredMessage) {
  RunResult r = RunMivra({"exec", "say", "hi"});
  // Rules out a program that failed to start before its exit code is judged.
  ASSERT_EQ(r.spawn_error, "");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kNotConfigured);
}

TEST_F(ExecConfigTest, NoModelNamedInEitherSlotIsNotConfiguredEvenWithKeys) {
  // Both slots have a key but neither names a model, and that alone counts as not configured.
  writeModelYaml("flash:\n  base_url: http://127.0.0.1:1\n  api_key: k\npro:\n  api_key: k\n");
  RunResult r = RunMivra({"exec", "say", "hi"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, kNotConfigured);
}

TEST_F(ExecConfigTest, UnreadableModelFileIsAConfigurationError) {
  writeModelYaml("flash: [unclosed\n");
  RunResult r = RunMivra({"exec", "say", "hi"});
  EXPECT_EQ(r.exit_code, 1);
  // rfind with position 0 matches only at the start, so this tests the prefix. The text after it
  // must differ from the not-configured message, because the file exists but cannot be parsed.
  EXPECT_EQ(r.err.rfind("错误: ", 0), 0u) << r.err;
  EXPECT_NE(r.err, kNotConfigured);
}

}  // namespace
}  // namespace mivra::testing
