// Command-line modes of the built program that need no model endpoint.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/paths.h"
#include "tests/support/run_mivra.h"
#include "tests/support/temp_home.h"

namespace mivra::testing {
namespace {

constexpr const char* kUsage = "用法: mivra exec \"<任务>\"   (也可通过管道喂输入)\n";

class EntryTest : public TempHomeTest {};

TEST_F(EntryTest, ExecWithoutATaskPrintsUsageAndExitsTwo) {
  // No words and only white space piped in: still no task.
  for (const char* piped : {"", " \n\t\n"}) {
    RunOptions opts;
    opts.args = {"exec", " "};
    opts.stdin_text = piped;
    RunResult r = RunMivra(opts);
    ASSERT_EQ(r.spawn_error, "");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kUsage);
  }
}

TEST_F(EntryTest, StartupReadsThePreferencesWithoutWritingThem) {
  const std::string dir = base::paths::Join({home_.Path().string(), ".mivra"});
  ASSERT_TRUE(base::MkdirAll(dir, 0755).ok());
  ASSERT_TRUE(base::WriteFile(dir + "/lang", "en\n", 0644).ok());
  RunResult r = RunMivra({"version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(base::Exists(dir + "/meta.json"));
}

}  // namespace
}  // namespace mivra::testing
