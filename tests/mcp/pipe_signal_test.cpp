// Writing to a server that died must give EPIPE, not end the test program,
// exactly as in the program itself.

#include <gtest/gtest.h>

#include <csignal>

namespace {

class IgnoreBrokenPipeEnv : public ::testing::Environment {
 public:
  void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }
};

[[maybe_unused]] const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new IgnoreBrokenPipeEnv);

}  // namespace
