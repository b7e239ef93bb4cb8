// Writing to a server that died must give EPIPE, not end the test program,
// exactly as in the program itself.

#include <gtest/gtest.h>

#include "platform/interrupt.h"

namespace {

class IgnoreBrokenPipeEnv : public ::testing::Environment {
 public:
  void SetUp() override { mivra::platform::IgnoreBrokenPipe(); }
};

[[maybe_unused]] const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new IgnoreBrokenPipeEnv);

}  // namespace
