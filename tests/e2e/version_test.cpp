// The version line of the built program, end to end.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/run_mivra.h"
#include "tests/support/temp_home.h"

namespace mivra::testing {
namespace {

using ::testing::MatchesRegex;

constexpr const char* kVersionLine =
    "mivra 0\\.2\\.107 \\(commit [0-9a-f]{40}, built "
    "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]+)?Z\\)\n";

class VersionTest : public TempHomeTest {};

TEST_F(VersionTest, EveryFormPrintsTheVersionLineAndExitsZero) {
  const std::vector<std::vector<std::string>> forms = {
      {"--version"}, {"-v"}, {"version"}, {"version", "extra", "words"}};
  for (const auto& args : forms) {
    SCOPED_TRACE(::testing::PrintToString(args));
    RunResult r = RunMivra(args);
    ASSERT_EQ(r.spawn_error, "");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_THAT(r.out, MatchesRegex(kVersionLine));
    EXPECT_EQ(r.err, "");
  }
}

// The libraries the program opens when a feature first needs them (the HTTP
// client, the panel's server, archives) must not be loaded by every start.
TEST_F(VersionTest, StartLoadsNoLibraryThatIsOpenedOnDemand) {
  RunOptions opts;
  opts.args = {"--version"};
  opts.env = {{"LD_DEBUG", "files"}};  // the loader names every object it opens
  RunResult r = RunMivra(opts);
  ASSERT_EQ(r.spawn_error, "");
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_NE(r.err.find("file=libc.so"), std::string::npos) << r.err;
  for (const char* lib : {"libcpp-httplib", "libzip", "libcurl", "libarchive", "libssl", "libcrypto"}) {
    EXPECT_EQ(r.err.find(std::string("file=") + lib), std::string::npos) << lib << " loaded at start";
  }
}

TEST(RunMivraTest, ChildThatIgnoresItsInputEndsCleanly) {
  // This mode fails without reading standard input; the helper still reports
  // the exit status and stderr instead of blocking on a full pipe.
  RunOptions opts;
  opts.args = {"exec"};
  opts.stdin_text = std::string(1 << 20, 'x');  // larger than a pipe buffer; must not block
  RunResult r = RunMivra(opts);
  ASSERT_EQ(r.spawn_error, "");
  EXPECT_FALSE(r.timed_out);
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err, "");
}

}  // namespace
}  // namespace mivra::testing
