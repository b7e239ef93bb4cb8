#pragma once
// A fresh, empty HOME for one test: set on construction, the old value put
// back and the directory removed on destruction. The XDG folders (config,
// cache, data, state, runtime) are set beneath it too, so that no child a
// test starts finds its way back to the real ones. HOME is process-wide, so
// tests using it must not run their own threads that read HOME concurrently.

#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"

namespace mivra::testing {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::vector<std::unique_ptr<ScopedEnv>> vars_;
};

// For TEST_F: home_ is the test's HOME.
class TempHomeTest : public ::testing::Test {
 protected:
  TempHome home_;
};

}  // namespace mivra::testing
