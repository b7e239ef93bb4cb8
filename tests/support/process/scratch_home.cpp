// Linked into every test program: before any test runs, HOME and the XDG
// folders point into a scratch folder of the program's own, so that nothing
// a test starts (the program, a browser, a terminal multiplexer, an MCP
// server, a compiler) writes into the real home, whether or not the test
// made a home of its own. A test program started by another (a test that
// runs itself again) keeps the home its parent gave it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_home.h"

namespace mivra::testing {
namespace {

constexpr const char* kMarker = "MIVRA_TEST_SCRATCH_HOME";

class ScratchHome : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv(kMarker) != nullptr) return;
    home_ = std::make_unique<TempHome>();
    marker_ = std::make_unique<ScopedEnv>(kMarker, home_->Path().string());
  }
  void TearDown() override {
    marker_.reset();
    home_.reset();
  }

 private:
  std::unique_ptr<TempHome> home_;
  std::unique_ptr<ScopedEnv> marker_;
};

[[maybe_unused]] ::testing::Environment* const kScratchHome = ::testing::AddGlobalTestEnvironment(new ScratchHome);

}  // namespace
}  // namespace mivra::testing
